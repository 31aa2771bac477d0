// getFtpFileList and getFtpFileListN: the rows written into the host's
// buffer, and what a later, shorter or failed listing leaves there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "borrowed_handle.h"
#include "ftp/FTPClient.h"
#include "ftpbridge.h"
#include "support/Files.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"
#include "support/ThrowingSocket.h"

namespace {

using ftptest::ScriptedServer;

// Marks memory the library must not write. It is compared with unsigned char, since as a signed
// char 0xAB would be negative and never equal.
constexpr unsigned char kUntouched = 0xAB;
// Rows getFtpFileList may write.
constexpr std::size_t kTableRows = FTPBRIDGE_LIST_ROWS;

// Builds one UNIX-style line. The date carries its year, so the result does not depend on the
// current time.
std::string FileLine(const std::string& name, std::int64_t size = 6, int links = 1) {
  return "-rw-r--r-- " + std::to_string(links) + " ftpuser ftpuser " + std::to_string(size) +
         " Jan 02 2020 " + name + "\r\n";
}

// The names count up from prefix0, so a row's name tells both its place and the listing it came
// from.
std::string FileLines(int count, const std::string& prefix) {
  std::string listing;
  for (int i = 0; i < count; ++i) listing += FileLine(prefix + std::to_string(i));
  return listing;
}

// A host buffer of rows, every byte set to kUntouched.
std::vector<FileListEntry> HostRows(std::size_t count) {
  std::vector<FileListEntry> rows(count);
  std::memset(rows.data(), kUntouched, rows.size() * sizeof(FileListEntry));
  return rows;
}

// Looks at the whole row, padding included, so a single stray byte is enough to give false.
bool Untouched(const FileListEntry& row) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&row);
  for (std::size_t i = 0; i < sizeof row; ++i) {
    if (bytes[i] != kUntouched) return false;
  }
  return true;
}

class ListingExports : public ::testing::Test {
 protected:
  void SetUp() override { server.Logon(); }
  // No QUIT when the session goes: the script has ended.
  void TearDown() override { session->CloseControlConnection(); }

  ftpbridge_handle Handle() { return Borrowed; }

  bool LogOn() { return login(Handle(), ScriptedServer::Host(), server.Port(), "anonymous", ""); }

  // One passive LIST of path answered with the listing.
  void ServeListing(const std::string& path, const std::string& listing) {
    // An empty path must give a bare LIST, without a trailing space.
    server.ExpectPasv()
        .Expect(path.empty() ? "LIST" : "LIST " + path)
        .Reply("150 Here comes the listing")
        .DataSend(listing)
        .DataClose()
        .Reply("226 Done");
  }

  ScriptedServer server;
  std::unique_ptr<nsFTP::CFTPClient> session = ftptest::MakeTestSession(std::chrono::seconds(2));
  // Refers to the session and so has to be declared after it.
  libtest::BorrowedHandle Borrowed{*session};
};

// Five lines give four rows, because the one that is no listing line is skipped without leaving a
// gap.
TEST_F(ListingExports, RowsInServerOrderWithDirectoriesSizedMinusOne) {
  ServeListing("/pub", FileLine("zeta.txt", 1234, 2) +
                           "drwxr-xr-x 5 ftpuser ftpuser 4096 Dec 22 16:08 docs\r\n"
                           "not a listing line\r\n" +
                           FileLine("big.iso", 3221225472) + "+/,r,s77,\tmixed\r\n");
  ASSERT_TRUE(LogOn());
  std::vector<FileListEntry> rows = HostRows(kTableRows);
  ASSERT_EQ(getFtpFileList(Handle(), "/pub", rows.data()), 4);

  // The folder's 4096 is replaced by -1, and 3221225472 is held at the largest 32-bit value
  // instead of wrapping to a negative number. The last line's format has no link count, which
  // gives 0.
  const struct {
    const char* Name;
    std::int32_t Size;
    std::int32_t LinkCount;
  } expected[] = {
      {"zeta.txt", 1234, 2},
      {"docs", -1, 5},
      {"big.iso", 2147483647, 1},  // larger than 32 bits can say
      {"mixed", 77, 0},            // only a UNIX-style "d" makes a directory row
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(rows[i].Name, expected[i].Name);
    EXPECT_EQ(rows[i].Size, expected[i].Size);
    EXPECT_EQ(rows[i].LinkCount, expected[i].LinkCount);
    // The bytes after the name's NUL are the host's own.
    const std::size_t end = std::strlen(expected[i].Name) + 1;
    // For "docs" the NUL is byte 4 and byte 5 must still hold the mark: the rest of the name field
    // is not cleared.
    EXPECT_EQ(static_cast<unsigned char>(rows[i].Name[end]), kUntouched);
  }
  EXPECT_TRUE(Untouched(rows[4]));
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(ListingExports, AtMost1024RowsAreFilled) {
  ServeListing("big", FileLines(1500, "file"));
  ASSERT_TRUE(LogOn());
  // One row more than the library may fill, so that a write past the limit is seen inside the
  // buffer.
  std::vector<FileListEntry> rows = HostRows(kTableRows + 1);
  // The result is the number of rows filled, not the 1500 listed; getFtpFileListN would count them
  // all.
  ASSERT_EQ(getFtpFileList(Handle(), "big", rows.data()), 1024);
  EXPECT_STREQ(rows[0].Name, "file0");
  EXPECT_STREQ(rows[1023].Name, "file1023");
  EXPECT_TRUE(Untouched(rows[1024]));
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(ListingExports, LongNameIsCutTo127Bytes) {
  std::string name(200, 'n');
  // Running letters instead of one repeated letter, so that a name cut at the wrong end or shifted
  // would be noticed.
  for (std::size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>('a' + i % 26);
  ServeListing("", FileLine(name));
  ASSERT_TRUE(LogOn());
  std::vector<FileListEntry> rows = HostRows(kTableRows);
  ASSERT_EQ(getFtpFileList(Handle(), "", rows.data()), 1);
  EXPECT_EQ(std::string(rows[0].Name, 127), name.substr(0, 127));
  // Byte 127 is kept for the NUL, so a cut name is still a proper string.
  EXPECT_EQ(rows[0].Name[127], '\0');
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(ListingExports, ShorterListingWritesOnlyItsRowsAndFailedOneWritesNone) {
  ServeListing("ten", FileLines(10, "first"));
  ServeListing("two", FileLines(2, "second"));
  server.ExpectPasv().Expect("LIST gone").Reply("550 No such directory");
  ASSERT_TRUE(LogOn());
  std::vector<FileListEntry> rows = HostRows(kTableRows);

  ASSERT_EQ(getFtpFileList(Handle(), "ten", rows.data()), 10);
  ASSERT_EQ(getFtpFileList(Handle(), "two", rows.data()), 2);
  EXPECT_STREQ(rows[0].Name, "second0");
  EXPECT_STREQ(rows[1].Name, "second1");
  // Rows 2 to 9 still hold the first listing, so a host must go by the returned count and not by
  // what the buffer contains.
  for (int i = 2; i < 10; ++i) EXPECT_STREQ(rows[i].Name, ("first" + std::to_string(i)).c_str());
  EXPECT_TRUE(Untouched(rows[10]));

  const std::vector<FileListEntry> before = rows;
  // A failed listing gives 0 here, the same as an empty one, and must leave the whole buffer as it
  // was.
  EXPECT_EQ(getFtpFileList(Handle(), "gone", rows.data()), 0);
  EXPECT_EQ(std::memcmp(before.data(), rows.data(), rows.size() * sizeof(FileListEntry)), 0);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(ListingExports, CapacityBoundsTheRowsWritten) {
  // Each listing has its own prefix, so the checks below can tell which call wrote a row.
  ServeListing("d", FileLines(5, "f"));
  ServeListing("d", FileLines(5, "g"));
  ServeListing("d", FileLines(3, "h"));
  ASSERT_TRUE(LogOn());
  std::vector<FileListEntry> rows = HostRows(8);

  // The result counts every entry, as snprintf counts every byte.
  EXPECT_EQ(getFtpFileListN(Handle(), "d", rows.data(), 2), 5);
  EXPECT_STREQ(rows[1].Name, "f1");
  EXPECT_TRUE(Untouched(rows[2]));

  // With no rows and a capacity of 0 the listing is still fetched and counted.
  EXPECT_EQ(getFtpFileListN(Handle(), "d", nullptr, 0), 5);
  // Still the first listing's name: the counting call had no buffer to write to.
  EXPECT_STREQ(rows[0].Name, "f0");

  // A capacity above the number of entries is no promise of rows: three are written and the fourth
  // keeps its mark.
  EXPECT_EQ(getFtpFileListN(Handle(), "d", rows.data(), 8), 3);
  EXPECT_STREQ(rows[2].Name, "h2");
  EXPECT_TRUE(Untouched(rows[3]));

  // Refused before anything is sent.
  EXPECT_EQ(getFtpFileListN(Handle(), "d", rows.data(), -1), -1);
  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.Commands().back(), "LIST d");
  // That makes 10 commands; the refused call must not add one.
  EXPECT_EQ(server.Commands().size(), 4u + 3 * 2);  // logon, then PASV and LIST each
}

// Without rows nothing can be written: getFtpFileList says 0 rows,
// getFtpFileListN still counts.
TEST_F(ListingExports, NullRowsAreNeverWritten) {
  ServeListing("d", FileLines(3, "f"));
  ServeListing("d", FileLines(3, "f"));
  ASSERT_TRUE(LogOn());
  // The LIST is sent all the same, as the script has a listing for each of the two calls.
  EXPECT_EQ(getFtpFileList(Handle(), "d", nullptr), 0);
  // A capacity of 2 without a buffer must not lead to a write; the count is complete nevertheless.
  EXPECT_EQ(getFtpFileListN(Handle(), "d", nullptr, 2), 3);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST(ListingExportsFrame, NullHandleGivesMinusOne) {
  std::vector<FileListEntry> rows = HostRows(1);
  EXPECT_EQ(getFtpFileList(nullptr, "", rows.data()), -1);
  EXPECT_EQ(getFtpFileListN(nullptr, "", rows.data(), 1), -1);
  EXPECT_TRUE(Untouched(rows[0]));
}

// An exception must not leave an export, since the host calls it through a C-style interface. Both
// exports turn it into 0 and leave their name in the log.
TEST(ListingExportsFrame, ThrowingCallGivesZeroAndLogsTheExportsName) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/listing_exports_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // The log is read by a relative path, so the test works in a directory of its own.
  std::filesystem::current_path(pattern);
  const auto log = [] { return ftptest::ReadFile("ftp_err"); };
  std::vector<FileListEntry> rows = HostRows(2);
  {
    nsFTP::CFTPClient session(std::make_unique<ftptest::ThrowingSocket>(), std::chrono::seconds(1),
                              2048);
    const libtest::BorrowedHandle handle(session);
    EXPECT_EQ(getFtpFileList(handle, "", rows.data()), 0);
    EXPECT_EQ(log(), "getFtpFileList");
    EXPECT_EQ(getFtpFileListN(handle, "", rows.data(), 2), 0);
    // Only the second name is there: an entry replaces the one before it and is not added after
    // it.
    EXPECT_EQ(log(), "getFtpFileListN");
  }
  EXPECT_TRUE(Untouched(rows[0]));
  // Go back before deleting, or the process would be left in a directory that no longer exists.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(pattern);
}

}  // namespace
