// mirror against the scripted server, where the listing is the point: names
// that would lead out of LOCALDIR, and listings that fail or are cut (which
// must never lead to a deletion).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <filesystem>

#include "ToolFixture.h"
#include "ScriptedLogon.h"
#include "support/ScriptedServer.h"

namespace {

using tooltest::LogOn;
using tooltest::UrlOf;

namespace fs = std::filesystem;
using ftptest::ScriptedServer;
using tooltest::ReadFile;
using tooltest::RunTool;
using tooltest::WriteFile;

// The mirror's own session up to the listing of /top (LIST, no MLSD).
ScriptedServer& UpToTheListing(ScriptedServer& server) {
  // The FEAT answer names SIZE and MDTM but no MLST, so the tool has to fall back to LIST. The
  // script stops right after the 150 reply, so the caller must still add the rows, the end of the
  // data connection and the final reply.
  return LogOn(server)
      .Expect("CWD /top")
      .Reply("250 OK")
      .Expect("CWD /top")
      .Reply("250 OK")
      .Expect("FEAT")
      .Reply("211-Features:")
      .Reply(" SIZE")
      .Reply(" MDTM")
      .Reply("211 End")
      .ExpectPasv()
      .Expect("LIST")
      .Reply("150 Here");
}

// Each test gets its own temporary folder. Tests mirror into its "down" subfolder, so a file that
// climbs one level out of the target still lands where Everything() sees it.
class MirrorScripted : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/ftpbridge-mirror-scripted-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Local = pattern;
    Server.StepTimeout(8000);
  }
  void TearDown() override { fs::remove_all(Local); }

  // Maps every path under Local to its bytes, or to "<dir>" for a folder. Comparing the whole map
  // fails on a stray entry as well as on a missing or changed one.
  std::map<std::string, std::string> Everything() const {
    std::map<std::string, std::string> found;
    for (auto it = fs::recursive_directory_iterator(Local);
         it != fs::recursive_directory_iterator(); ++it) {
      found[fs::relative(it->path(), Local).generic_string()] =
          it->is_directory() ? "<dir>" : ReadFile(it->path());
    }
    return found;
  }

  ScriptedServer Server;
  fs::path Local;
};

TEST_F(MirrorScripted, HostileNamesAreRefusedAndNothingLandsOutsideLocalDir) {
  // One LIST reply mixes names that climb, are absolute, use backslashes or a drive prefix, or
  // carry an escape sequence, with a single good row. Just ok.txt may lead to further commands,
  // and the script has no step for fetching any other name.
  UpToTheListing(Server)
      .DataSend(
          "-rw-r--r-- 1 u g 6 Jan 01 2024 ../victim.txt\r\n"
          "-rw-r--r-- 1 u g 6 Jan 01 2024 /abs/name\r\n"
          "-rw-r--r-- 1 u g 6 Jan 01 2024 a/../../b\r\n"
          "-rw-r--r-- 1 u g 6 Jan 01 2024 sub\\..\\x\r\n"
          "-rw-r--r-- 1 u g 6 Jan 01 2024 C:evil\r\n"
          "-rw-r--r-- 1 u g 6 Jan 01 2024 esc\x1b[2J\r\n"
          "drwxr-xr-x 1 u g 0 Jan 01 2024 ..\r\n"
          "-rw-r--r-- 1 u g 5 Jan 01 2024 ok.txt\r\n")
      .DataClose()
      .Reply("226 Done")
      // The listed day is not exact enough for the local file's time.
      .Expect("TYPE I")
      .Reply("200 Type I")
      .Expect("SIZE /top/ok.txt")
      .Reply("213 5")
      .Expect("MDTM /top/ok.txt")
      .Reply("213 20240101120000")
      .Expect("QUIT")
      .Reply("221 Bye");
  // The download runs on a second connection, which asks for SIZE again before RETR. The five
  // bytes of "hello" agree with both the 213 replies and the listed size.
  LogOn(Server.NextConnection())
      .Expect("TYPE I")
      .Reply("200 Type I")
      .Expect("SIZE /top/ok.txt")
      .Reply("213 5")
      .ExpectPasv()
      .Expect("RETR /top/ok.txt")
      .Reply("150 Sending")
      .DataSend("hello")
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Reply("221 Bye");

  auto r = RunTool({"mirror", UrlOf(Server, "/top"), (Local / "down").string()});
  // Refused names make the status 1 even though ok.txt itself arrives.
  EXPECT_EQ(r.ExitStatus, 1) << r.Err;
  EXPECT_TRUE(Server.Finish()) << Server.Report();
  EXPECT_EQ(Everything(),
            (std::map<std::string, std::string>{{"down", "<dir>"}, {"down/ok.txt", "hello"}}));
  // The messages carry escaped names: each backslash appears doubled, and the ESC byte 0x1b
  // appears as the four characters \033. The ".." folder row is not among the names looked for
  // here.
  for (const char* refused : {"'../victim.txt'", "'/abs/name'", "'a/../../b'", "'sub\\\\..\\\\x'",
                              "'C:evil'", "'esc\\033[2J'"}) {
    EXPECT_NE(r.Err.find(std::string("refused ") + refused), std::string::npos) << refused << "\n"
                                                                                << r.Err;
  }
  // The file must carry the MDTM time, 2024-01-01 12:00 UTC, which is 1704110400. The LIST row
  // gives just the day. The clock conversion is needed because file_clock need not count from the
  // Unix epoch.
  const auto written = std::filesystem::last_write_time(Local / "down" / "ok.txt");
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(written).time_since_epoch())
                .count(),
            1704110400);
}

// Each case lets /top be listed completely and then fails in its subfolder d. The local tree must
// come through unchanged even though --delete is given.
TEST_F(MirrorScripted, FailedOrCutListingNeverDeletes) {
  struct Case {
    const char* label;
    std::function<void(ScriptedServer&)> fail;
  };
  // Each lambda continues the script at the point where the tool enters d, and leaves it where the
  // tool says QUIT.
  const Case cases[] = {
      {"folder refused", [](ScriptedServer& s) { s.Expect("CWD /top/d").Reply("550 No access"); }},
      {"listing refused",
       [](ScriptedServer& s) {
         s.Expect("CWD /top/d").Reply("250 OK").ExpectPasv().Expect("LIST").Reply("450 Not now");
       }},
      {"listing cut",
       [](ScriptedServer& s) {
         // The data stops inside the second row, after a whole row for one.txt. Taking these rows
         // as the full listing would make old.txt look like a file the server no longer has.
         s.Expect("CWD /top/d")
             .Reply("250 OK")
             .ExpectPasv()
             .Expect("LIST")
             .Reply("150 Here")
             .DataSend("-rw-r--r-- 1 u g 3 Jan 01 2024 one.txt\r\n-rw-r--r-- 1 u g")
             .DataReset()
             .Reply("426 Connection lost");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case needs its own server, since a script plays once. Local is shared, and the files
    // are written again on each pass.
    ScriptedServer server;
    server.StepTimeout(8000);
    UpToTheListing(server)
        .DataSend("drwxr-xr-x 1 u g 0 Jan 01 2024 d\r\n")
        .DataClose()
        .Reply("226 Done");
    c.fail(server);
    server.Expect("QUIT").Reply("221 Bye");
    // stale.txt is absent from the complete listing of /top, so it would be deleted if deletion
    // were decided folder by folder. It must stay, because one failed folder stops deletion for
    // the whole run.
    WriteFile(Local / "down" / "stale.txt", "stale");
    WriteFile(Local / "down" / "d" / "one.txt", "one");
    WriteFile(Local / "down" / "d" / "old.txt", "old");

    auto r = RunTool({"mirror", "--delete", UrlOf(server, "/top"), (Local / "down").string()});
    EXPECT_EQ(r.ExitStatus, 1) << r.Err;
    EXPECT_TRUE(server.Finish()) << server.Report();
    EXPECT_EQ(Everything(), (std::map<std::string, std::string>{{"down", "<dir>"},
                                                                {"down/d", "<dir>"},
                                                                {"down/d/one.txt", "one"},
                                                                {"down/d/old.txt", "old"},
                                                                {"down/stale.txt", "stale"}}));
    EXPECT_NE(r.Err.find("nothing is deleted"), std::string::npos) << r.Err;
  }
}

// Worker connections fetching one file each, in the listing's order.
ScriptedServer& Worker(ScriptedServer& server, const std::string& path) {
  // Stops at RETR so that the caller decides whether the transfer is refused or served. The SIZE
  // reply is fixed at 5, so a served file needs five bytes.
  return LogOn(server.NextConnection())
      .Expect("TYPE I")
      .Reply("200 Type I")
      .Expect("SIZE " + path)
      .Reply("213 5")
      .ExpectPasv()
      .Expect("RETR " + path);
}

TEST_F(MirrorScripted, AFailedFileIsToldAndTheRestGoesOn) {
  // Here FEAT offers MLST, so the tool lists with MLSD. Its modify facts are exact to the second,
  // and the session goes straight to QUIT without the SIZE and MDTM queries that a LIST row needs.
  LogOn(Server)
      .Expect("CWD /top")
      .Reply("250 OK")
      .Expect("CWD /top")
      .Reply("250 OK")
      .Expect("FEAT")
      .Reply("211-Features:")
      .Reply(" MLST type*;size*;modify*;")
      .Reply("211 End")
      .ExpectPasv()
      .Expect("MLSD")
      .Reply("150 Here")
      .DataSend(
          "type=file;size=5;modify=20240101120000; a.txt\r\n"
          "type=file;size=5;modify=20240101120000; b.txt\r\n")
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Reply("221 Bye");
  // A refusal leaves the worker in step: the library's pool runs the next
  // file on it.
  Worker(Server, "/top/a.txt")
      .Reply("550 Permission denied")
      .Expect("SIZE /top/b.txt")
      .Reply("213 5")
      .ExpectPasv()
      .Expect("RETR /top/b.txt")
      .Reply("150 Sending")
      .DataSend("hello")
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Reply("221 Bye");

  // One worker makes the order of commands certain: b.txt follows a.txt on the same connection, as
  // scripted.
  auto r = RunTool({"mirror", "--parallel", "1", UrlOf(Server, "/top"), (Local / "down").string()});
  EXPECT_EQ(r.ExitStatus, 1) << r.Err;
  EXPECT_TRUE(Server.Finish()) << Server.Report();
  EXPECT_NE(r.Err.find("download of '/top/a.txt' failed: 550 Permission denied"), std::string::npos)
      << r.Err;
  EXPECT_EQ(ReadFile(Local / "down" / "b.txt"), "hello");
}

}  // namespace
