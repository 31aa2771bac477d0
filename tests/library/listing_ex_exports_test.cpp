// getFtpFileListEx and getFileInfo against the scripted server: MLSD when
// FEAT offers it, LIST otherwise; FEAT asked once, never at logon.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "borrowed_handle.h"
#include "ftp/FTPClient.h"
#include "ftpbridge.h"
#include "support/ListingClock.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

// One row as a test expects it. Size -1 means that no size is known, and Modified INT64_MIN that
// no time is known.
struct ExpectedRow {
  std::string Name;
  std::int64_t Size;
  std::int64_t Modified;
  std::int32_t Type;
  std::int32_t Flags;
  const char* Permissions;
};

// Compares the first N rows, N being taken from the array. The callers assert the returned count
// first, because their buffer has more rows than the listing fills and the rest would hold no
// entries.
template <std::size_t N>
void ExpectRows(const std::vector<FileListEntryEx>& rows, const ExpectedRow (&expected)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Name, expected[i].Name);
    EXPECT_EQ(rows[i].Size, expected[i].Size);
    EXPECT_EQ(rows[i].Modified, expected[i].Modified);
    EXPECT_EQ(rows[i].Type, expected[i].Type);
    EXPECT_EQ(rows[i].Flags, expected[i].Flags);
    // Permissions is compared as text; EXPECT_EQ on a const char* could end up comparing
    // addresses.
    EXPECT_STREQ(rows[i].Permissions, expected[i].Permissions);
  }
}

using ftptest::ScriptedServer;
using ftptest::Utc;

// Flags are compared as a whole, so expecting this value also says that no other flag is set, such
// as the one for a cut name.
constexpr int kTimeExact = FTPBRIDGE_ENTRY_TIME_EXACT_UTC;

// The MLST line is what makes the library use MLSD for listings and MLST for single entries; MLSD
// has no line of its own in the reply.
const std::vector<std::string> kMlstFeatures = {
    "211-Features:", " MDTM", " MLST type*;size*;modify*;perm*;unique*;UNIX.mode;",
    " SIZE",         " UTF8", " REST STREAM",
    "211 End"};
// The same server without the MLST line. SIZE and MDTM stay, since getFileInfo falls back on them.
const std::vector<std::string> kPlainFeatures = {"211-Features:", " MDTM", " SIZE", " REST STREAM",
                                                 "211 End"};

// SetUp scripts the logon, and each test then adds the commands it expects in the order the
// library must send them. The script has to be complete before LogOn, because the calls run
// against it from there on.
class ListingExExports : public ::testing::Test {
 protected:
  void SetUp() override { server.Logon(); }
  // Drops the connection without a QUIT, for which the scripts here have no step.
  void TearDown() override { session->CloseControlConnection(); }
  ftpbridge_handle Handle() { return Borrowed; }
  bool LogOn() { return login(Handle(), ScriptedServer::Host(), server.Port(), "anonymous", ""); }

  // Scripts one FEAT and its reply, line by line. Call it once for each connection that is to ask:
  // a second FEAT would find no step in the script.
  void Features(const std::vector<std::string>& lines) {
    server.Expect("FEAT");
    for (const std::string& line : lines) server.Reply(line);
  }
  // Scripts one passive transfer. The data connection is closed before the 226, as the end of the
  // data is what ends a listing.
  void Serve(const std::string& command, const std::string& data) {
    server.ExpectPasv()
        .Expect(command)
        .Reply("150 Here")
        .DataSend(data, 100)
        .DataClose()
        .Reply("226 Done");
  }

  ScriptedServer server;
  std::unique_ptr<nsFTP::CFTPClient> session = ftptest::MakeTestSession(std::chrono::seconds(2));
  // Borrowed refers to the session, so it is declared after it and destroyed before it.
  libtest::BorrowedHandle Borrowed{*session};
};

// Seven lines are sent and four rows come back: the folder itself, its parent and the line that is
// no listing line give none.
TEST_F(ListingExExports, MachineListingGivesExactRowsWithoutTheFolderAndItsParent) {
  // Longer than a row's Name can hold: 1500 bytes are cut to 1023 and a NUL.
  const std::string long_name(1500, 'n');
  Features(kMlstFeatures);
  Serve("MLSD pub",
        "type=cdir;modify=20240101000000; .\r\n"
        "type=pdir;modify=20240101000000; ..\r\n"
        "type=file;size=3221225472;modify=20240315101112.345;perm=adfrw;UNIX.mode=0640; big "
        "file.iso\r\n"
        "type=dir;modify=19991231235959;perm=flcdmpe; docs\r\n"
        "type=OS.unix=slink:/etc; etc-link\r\n"
        "garbage line\r\n"
        "type=file;size=1;perm=r; " +
            long_name + "\r\n");
  // The second listing asks no FEAT again.
  Serve("MLSD pub", "type=file;size=1; a\r\ntype=file;size=2; b\r\n");
  // The first listing, not the logon, sends the scripted FEAT.
  ASSERT_TRUE(LogOn());
  std::vector<FileListEntryEx> rows(8);
  ASSERT_EQ(getFtpFileListEx(Handle(), "pub", rows.data(), 8), 4);

  // The fraction .345 is dropped from the time. UNIX.mode=0640 wins over perm=adfrw and is shown
  // as rw-r-----, while docs has no mode and keeps its perm text as sent. The link and the long
  // name have no modify fact, so they have no time and no time flag; the long name is flagged as
  // cut. The size 3221225472 needs more than 32 bits.
  const ExpectedRow expected[] = {
      {"big file.iso", 3221225472, Utc(2024, 3, 15, 10, 11, 12), FTPBRIDGE_ENTRY_FILE, kTimeExact,
       "rw-r-----"},
      {"docs", -1, Utc(1999, 12, 31, 23, 59, 59), FTPBRIDGE_ENTRY_FOLDER, kTimeExact, "flcdmpe"},
      {"etc-link", -1, INT64_MIN, FTPBRIDGE_ENTRY_LINK, 0, ""},
      {long_name.substr(0, 1023), 1, INT64_MIN, FTPBRIDGE_ENTRY_FILE, FTPBRIDGE_ENTRY_NAME_CUT,
       "r"},
  };
  ExpectRows(rows, expected);
  // Rows beyond capacity are counted, not written.
  std::vector<FileListEntryEx> one(2);
  // Both rows are marked so that a write past the capacity of 1 shows up in the second.
  std::memset(one.data(), 0x5A, sizeof(FileListEntryEx) * 2);
  EXPECT_EQ(getFtpFileListEx(Handle(), "pub", one.data(), 1), 2);
  EXPECT_STREQ(one[0].Name, "a");
  EXPECT_EQ(static_cast<unsigned char>(one[1].Name[0]), 0x5A);
  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.Commands()[4], "FEAT");  // after the logon's USER, PASS, PWD, CWD
}

TEST_F(ListingExExports, WithoutMlstTheListingIsListFlaggedServerLocal) {
  // "Mar 15 10:11" names no year, so the year is worked out from the current time. The clock is
  // fixed to make it 2025 on whatever day the test runs.
  ftptest::FixedListingClock clock(ftptest::ExampleNow());
  Features(kPlainFeatures);
  Serve("LIST pub",
        "-rw-r--r-- 1 ftp ftp 3221225472 Mar 15 10:11 big.iso\r\n"
        "drwxr-x--- 2 ftp ftp 4096 Dec 31 1999 docs\r\n"
        "lrwxrwxrwx 1 ftp ftp 4 Jan 02 2020 etc-link -> /etc\r\n"
        "crw-rw-rw- 1 ftp ftp 1, 3 Jan 02 2020 null\r\n");
  // A server that refuses FEAT offers nothing: LIST too, and no FEAT again.
  server.NextConnection().Logon().Expect("FEAT").Reply("500 Unknown command");
  // An empty path sends LIST with no argument. Two listings are scripted after the single refused
  // FEAT, so the refusal has to be remembered.
  Serve("LIST", "-rw-r--r-- 1 ftp ftp 1 Jan 02 2020 x\r\n");
  Serve("LIST", "-rw-r--r-- 1 ftp ftp 1 Jan 02 2020 x\r\n");
  ASSERT_TRUE(LogOn());
  std::vector<FileListEntryEx> rows(8);
  ASSERT_EQ(getFtpFileListEx(Handle(), "pub", rows.data(), 8), 4);
  // A line with a year instead of a time of day gives midnight and the day-only flag. The link
  // loses its " -> /etc", and the device's "1, 3" is not a size, so it gives -1. The folder keeps
  // its 4096 here, unlike in getFtpFileList, which gives -1 for folders.
  const ExpectedRow expected[] = {
      {"big.iso", 3221225472, Utc(2025, 3, 15, 10, 11), FTPBRIDGE_ENTRY_FILE,
       FTPBRIDGE_ENTRY_TIME_SERVER_LOCAL, "rw-r--r--"},
      {"docs", 4096, Utc(1999, 12, 31), FTPBRIDGE_ENTRY_FOLDER, FTPBRIDGE_ENTRY_TIME_DAY_ONLY,
       "rwxr-x---"},
      {"etc-link", 4, Utc(2020, 1, 2), FTPBRIDGE_ENTRY_LINK, FTPBRIDGE_ENTRY_TIME_DAY_ONLY,
       "rwxrwxrwx"},
      {"null", -1, Utc(2020, 1, 2), FTPBRIDGE_ENTRY_OTHER, FTPBRIDGE_ENTRY_TIME_DAY_ONLY,
       "rw-rw-rw-"},
  };
  ExpectRows(rows, expected);
  // Ends the first connection so that the next logon reaches the second one in the script. What
  // FEAT said belongs to a connection and must not be carried over.
  session->CloseControlConnection();
  // A new connection asks FEAT again (once).
  ASSERT_TRUE(LogOn());
  // No rows with a capacity of 0 is a valid way to ask for the count alone. This call also asks
  // the connection's one FEAT.
  EXPECT_EQ(getFtpFileListEx(Handle(), "", nullptr, 0), 1);
  EXPECT_EQ(getFtpFileListEx(Handle(), "", rows.data(), 8), 1);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// A refused listing gives -1 and an empty one gives 0, so a host can tell them apart.
TEST_F(ListingExExports, FailuresAndBadArguments) {
  Features(kMlstFeatures);
  server.ExpectPasv().Expect("MLSD gone").Reply("550 No such directory");
  Serve("MLSD", "");
  ASSERT_TRUE(LogOn());
  std::vector<FileListEntryEx> rows(1);
  // The marked row shows that neither the failed nor the empty listing writes to the buffer.
  std::memset(rows.data(), 0x5A, sizeof(FileListEntryEx));
  EXPECT_EQ(getFtpFileListEx(Handle(), "gone", rows.data(), 1), -1);
  EXPECT_EQ(getFtpFileListEx(Handle(), "", rows.data(), 1), 0);
  EXPECT_EQ(static_cast<unsigned char>(rows[0].Name[0]), 0x5A);
  // The script has no steps left, so this call and the ones below must be turned down by their
  // arguments alone.
  EXPECT_EQ(getFtpFileListEx(Handle(), "", rows.data(), -1), -1);
  EXPECT_EQ(getFtpFileListEx(nullptr, "", rows.data(), 1), -1);
  EXPECT_FALSE(getFileInfo(nullptr, "x", rows.data()));
  EXPECT_FALSE(getFileInfo(Handle(), "x", nullptr));
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(ListingExExports, FileInfoByMlst) {
  Features(kMlstFeatures);
  // The path goes out as given, spaces included and without quotes.
  server.Expect("MLST /pub/big file.iso")
      .Reply("250-Listing /pub/big file.iso")
      .Reply(" type=file;size=3221225472;modify=20240315101112;UNIX.mode=0644; /pub/big file.iso")
      .Reply("250 End");
  // In a folder's listing type=cdir is the folder itself and is left out; here it is the entry
  // asked for and must give a row.
  server.Expect("MLST /pub")
      .Reply("250-Listing /pub")
      .Reply(" type=cdir;modify=20240101000000;perm=el; /pub")
      .Reply("250 End");
  server.Expect("MLST /gone").Reply("550 No such file");
  ASSERT_TRUE(LogOn());
  FileListEntryEx row;
  ASSERT_TRUE(getFileInfo(Handle(), "/pub/big file.iso", &row));
  EXPECT_STREQ(row.Name, "big file.iso");
  EXPECT_EQ(row.Size, 3221225472);
  EXPECT_EQ(row.Modified, Utc(2024, 3, 15, 10, 11, 12));
  EXPECT_EQ(row.Type, FTPBRIDGE_ENTRY_FILE);
  EXPECT_EQ(row.Flags, kTimeExact);
  EXPECT_STREQ(row.Permissions, "rw-r--r--");
  // The row is used again on purpose: "el" has to replace the permissions left by the first call.
  ASSERT_TRUE(getFileInfo(Handle(), "/pub", &row));
  EXPECT_STREQ(row.Name, "pub");
  EXPECT_EQ(row.Type, FTPBRIDGE_ENTRY_FOLDER);
  EXPECT_STREQ(row.Permissions, "el");
  EXPECT_FALSE(getFileInfo(Handle(), "/gone", &row));
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// Without MLST each entry is asked for by SIZE and MDTM. If both are refused, the path is tried as
// a folder by changing into it and back.
TEST_F(ListingExExports, FileInfoBySizeAndMdtmAndForAFolderByCwd) {
  Features(kPlainFeatures);
  server.Expect("TYPE I").Reply("200 Binary");
  server.Expect("SIZE big.iso").Reply("213 3221225472");
  server.Expect("MDTM big.iso").Reply("213 20240315101112");
  server.Expect("SIZE docs").Reply("550 Could not get file size.");
  server.Expect("MDTM docs").Reply("550 Could not get file modification time.");
  // Quotes inside a PWD name are doubled, so "/home/""q""" stands for /home/"q", and the CWD back
  // must carry the single quotes.
  server.Expect("PWD").Reply("257 \"/home/\"\"q\"\"\" is the current directory");
  server.Expect("CWD docs").Reply("250 Directory changed");
  server.Expect("CWD /home/\"q\"").Reply("250 Directory changed");
  server.Expect("SIZE gone").Reply("550 Could not get file size.");
  server.Expect("MDTM gone").Reply("550 Could not get file modification time.");
  server.Expect("PWD").Reply("257 \"/\"");
  // A refused CWD leaves the session where it was, so no CWD back follows and the call fails.
  server.Expect("CWD gone").Reply("550 Failed to change directory.");
  ASSERT_TRUE(LogOn());
  FileListEntryEx row;
  ASSERT_TRUE(getFileInfo(Handle(), "big.iso", &row));
  EXPECT_STREQ(row.Name, "big.iso");
  EXPECT_EQ(row.Size, 3221225472);
  EXPECT_EQ(row.Modified, Utc(2024, 3, 15, 10, 11, 12));
  EXPECT_EQ(row.Type, FTPBRIDGE_ENTRY_FILE);
  EXPECT_EQ(row.Flags, kTimeExact);
  ASSERT_TRUE(getFileInfo(Handle(), "docs", &row));
  // The CWD proves only that docs is a folder. Size, time and flags must be reset to unknown
  // rather than keep the values of big.iso.
  EXPECT_EQ(row.Type, FTPBRIDGE_ENTRY_FOLDER);
  EXPECT_EQ(row.Size, -1);
  EXPECT_EQ(row.Modified, INT64_MIN);
  EXPECT_EQ(row.Flags, 0);
  EXPECT_FALSE(getFileInfo(Handle(), "gone", &row));
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// The row's Name is the last element of the path asked, whatever the
// server's fact line names; fact lines that give no entry are passed over,
// and impossible dates give no time.
TEST_F(ListingExExports, FileInfoByMlstTrustsOnlyTheFacts) {
  Features(kMlstFeatures);
  server.Expect("MLST /d/a.txt")
      .Reply("250-Listing /d/a.txt")
      .Reply(" type=file;size=5;modify=20230230120000; /etc/passwd")
      .Reply("250 End");
  server.Expect("MLST /d/b.txt")
      .Reply("250-Listing")
      .Reply(" type=file;size=1; ")
      .Reply(" type=file;size=x")
      .Reply(" type=file;size=7;modify=20231301000000; b.txt")
      .Reply("250 End");
  // Lines ended by LF alone, as some servers send them.
  server.Expect("MLST /d/c.txt").Raw("250-Listing\n type=file;size=9; c.txt\n250 End\n");
  server.Expect("MLST /d/sub/").Reply("250-x").Reply(" type=file;size=3; .").Reply("250 End");
  server.Expect("MLST /").Reply("250-x").Reply(" type=cdir; /").Reply("250 End");
  // The reply succeeds, but its only fact line has an empty name, so there is no entry and the
  // call fails.
  server.Expect("MLST /d/none").Reply("250-x").Reply(" type=file; ").Reply("250 End");
  ASSERT_TRUE(LogOn());
  FileListEntryEx row;
  ASSERT_TRUE(getFileInfo(Handle(), "/d/a.txt", &row));
  EXPECT_STREQ(row.Name, "a.txt");
  EXPECT_EQ(row.Size, 5);
  EXPECT_EQ(row.Modified, INT64_MIN);
  EXPECT_EQ(row.Flags, 0);
  ASSERT_TRUE(getFileInfo(Handle(), "/d/b.txt", &row));
  EXPECT_STREQ(row.Name, "b.txt");
  EXPECT_EQ(row.Size, 7);
  EXPECT_EQ(row.Modified, INT64_MIN);
  ASSERT_TRUE(getFileInfo(Handle(), "/d/c.txt", &row));
  EXPECT_STREQ(row.Name, "c.txt");
  EXPECT_EQ(row.Size, 9);
  ASSERT_TRUE(getFileInfo(Handle(), "/d/sub/", &row));
  // A trailing slash is not part of the name. The entry is a folder although the server said
  // type=file.
  EXPECT_STREQ(row.Name, "sub");
  EXPECT_EQ(row.Type, FTPBRIDGE_ENTRY_FOLDER);
  ASSERT_TRUE(getFileInfo(Handle(), "/", &row));
  // The root has no last path element, so its name is the slash itself.
  EXPECT_STREQ(row.Name, "/");
  EXPECT_EQ(row.Type, FTPBRIDGE_ENTRY_FOLDER);
  EXPECT_FALSE(getFileInfo(Handle(), "/d/none", &row));
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// Without MLST: a SIZE reply that gives no number is a file of unknown
// size, and reply lines ended by LF alone give clean names and numbers.
TEST_F(ListingExExports, FileInfoBySizeReadsOnlyDigits) {
  Features(kPlainFeatures);
  server.Expect("TYPE I").Reply("200 Binary");
  // Raw sends the line with a bare LF; a parser that cuts at CR LF only would leave the LF in the
  // number.
  server.Expect("SIZE foo.txt").Raw("213 5\n");
  server.Expect("MDTM foo.txt").Raw("213 20240315101112\n");
  // "0x1F" must become neither 0 nor 31: the reply is not all digits, so the size is -1.
  server.Expect("SIZE odd.bin").Reply("213 0x1F");
  server.Expect("MDTM odd.bin").Reply("213 20230230120000");
  ASSERT_TRUE(LogOn());
  FileListEntryEx row;
  ASSERT_TRUE(getFileInfo(Handle(), "foo.txt", &row));
  EXPECT_STREQ(row.Name, "foo.txt");
  EXPECT_EQ(row.Size, 5);
  EXPECT_EQ(row.Modified, Utc(2024, 3, 15, 10, 11, 12));
  ASSERT_TRUE(getFileInfo(Handle(), "odd.bin", &row));
  EXPECT_STREQ(row.Name, "odd.bin");
  // A 213 reply is enough to make it a file even if its number is unusable, so no PWD or CWD is
  // scripted for it.
  EXPECT_EQ(row.Type, FTPBRIDGE_ENTRY_FILE);
  EXPECT_EQ(row.Size, -1);
  EXPECT_EQ(row.Modified, INT64_MIN);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// The way back from a folder probe is the folder PWD named, read as the
// logon reads it: a reply that gives none (another code, an empty name, a
// CR that no command could carry back) fails the call before any CWD, so
// the session never stays in the probed folder.
TEST_F(ListingExExports, FileInfoProbesAFolderOnlyWithAWayBack) {
  Features(kPlainFeatures);
  server.Expect("TYPE I").Reply("200 Binary");
  // Each reply fails one call: a wrong code, an empty name, a CR inside the name and a missing
  // closing quote. No CWD is scripted in the loop, so a probe without a way back would not match
  // the script.
  for (const char* pwd :
       {"250 \"/home\"", "257 \"\"", "257 \"/a\rb\" is current", "257 \"/never closed"}) {
    server.Expect("SIZE docs").Reply("550 Not a file");
    server.Expect("MDTM docs").Reply("550 Not a file");
    server.Expect("PWD").Reply(pwd);
  }
  server.Expect("SIZE docs").Reply("550 Not a file");
  server.Expect("MDTM docs").Reply("550 Not a file");
  // The reply ends in a bare LF, which must not get into the name, or the way back would not be
  // the expected CWD /home.
  server.Expect("PWD").Raw("257 \"/home\"\n");
  server.Expect("CWD docs").Reply("250 OK");
  server.Expect("CWD /home").Reply("250 OK");
  ASSERT_TRUE(LogOn());
  FileListEntryEx row;
  // The count must match the number of PWD replies scripted in the loop above; the fifth call is
  // the one that succeeds.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(getFileInfo(Handle(), "docs", &row)) << i;
  ASSERT_TRUE(getFileInfo(Handle(), "docs", &row));
  EXPECT_EQ(row.Type, FTPBRIDGE_ENTRY_FOLDER);
  EXPECT_STREQ(row.Name, "docs");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

}  // namespace
