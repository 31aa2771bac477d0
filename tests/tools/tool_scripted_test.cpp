// The tool against the scripted server, where the exact dialogue matters: a
// server that never greets, URL paths from the home folder, and --retry
// resuming a transfer whose data connection is cut.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "ToolFixture.h"
#include "ScriptedLogon.h"
#include "support/ScriptedServer.h"

namespace {

using tooltest::LogOn;
using tooltest::UrlOf;

namespace fs = std::filesystem;
using ftptest::ScriptedServer;
using tooltest::RunTool;
using tooltest::ToolOptions;

TEST(ToolScripted, ServerThatNeverGreetsCannotBeReached) {
  ScriptedServer server;
  server.ExpectSilence(3000);
  const auto started = std::chrono::steady_clock::now();
  auto r = RunTool({"ls", "--timeout", "1", UrlOf(server, "/")});
  EXPECT_EQ(r.ExitStatus, 3) << r.Err;
  EXPECT_NE(r.Err.find("cannot connect to 127.0.0.1:"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("(no greeting)"), std::string::npos) << r.Err;
  // --timeout took effect (the default would wait ten seconds).
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  server.Finish();
}

TEST(ToolScripted, UrlPathsStartAtTheHomeFolder) {
  struct Case {
    const char* url_path;
    const char* command;
  };
  for (const Case& c : {Case{"/new", "MKD /home/u/new"}, Case{"/a/b%20c", "MKD /home/u/a/b c"},
                        Case{"/%2Fsrv/new", "MKD /srv/new"}}) {
    SCOPED_TRACE(c.url_path);
    ScriptedServer server;
    LogOn(server, "/home/u").Expect(c.command).Reply("257 made").Expect("QUIT").Reply("221 Bye");
    auto r = RunTool({"mkdir", UrlOf(server, c.url_path)});
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

// The command's own session: the look-up of r.bin and, after a download
// that succeeded, the question for its time (mdtm: the MDTM reply's time).
void LookUpTheFile(ScriptedServer& server, const char* mdtm = nullptr) {
  LogOn(server)
      .Expect("CWD /r.bin")
      .Reply("550 Not a folder")
      .Expect("CWD /")
      .Reply("250 OK")
      .Expect("FEAT")
      .Reply("500 Unknown command")
      .ExpectPasv()
      .Expect("LIST")
      .Reply("150 Here")
      .DataSend("-rw-r--r-- 1 u g 10 Jan 01 2024 r.bin\r\n")
      .DataClose()
      .Reply("226 Done");
  if (mdtm != nullptr) {
    server.Expect("TYPE I")
        .Reply("200 Type I")
        .Expect("SIZE /r.bin")
        .Reply("213 10")
        .Expect("MDTM /r.bin")
        .Reply(std::string("213 ") + mdtm);
  }
  server.Expect("QUIT").Reply("221 Bye");
}

// A worker connection up to the RETR of r.bin, from restart when not 0.
ScriptedServer& Worker(ScriptedServer& server, int restart) {
  LogOn(server.NextConnection())
      .Expect("TYPE I")
      .Reply("200 Type I")
      .Expect("SIZE /r.bin")
      .Reply("213 10")
      .ExpectPasv();
  if (restart > 0) server.Expect("REST " + std::to_string(restart)).Reply("350 Restarting");
  return server.Expect("RETR /r.bin");
}

class ToolRetry : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ftpbridge-retry-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Local = pattern;
    Server.StepTimeout(8000);
  }
  void TearDown() override { fs::remove_all(Local); }

  ScriptedServer& Worker(int restart) { return ::Worker(Server, restart); }

  ScriptedServer Server;
  std::string Local;
};

TEST_F(ToolRetry, CutDataConnectionIsResumedOnANewConnection) {
  LookUpTheFile(Server, "20240101120000");
  Worker(0)
      .Reply("150 Sending")
      .DataSend("01234")
      .Pause(100)
      .DataReset()
      .Reply("426 Connection lost")
      .Expect("QUIT")
      .Reply("221 Bye");
  // The resumed download reads the kept 5 bytes again (a file under 64 KiB
  // is compared whole) before it appends the rest.
  Worker(0)
      .Reply("150 Sending")
      .DataSend("0123456789")
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Reply("221 Bye");
  ToolOptions here;
  here.WorkingFolder = Local;
  auto r = RunTool({"get", "--retry", "2", UrlOf(Server, "/r.bin")}, here);
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(tooltest::ReadFile(fs::path(Local) / "r.bin"), "0123456789");
  // The file keeps the server's time.
  const auto kept = std::chrono::file_clock::to_sys(fs::last_write_time(fs::path(Local) / "r.bin"));
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(kept).time_since_epoch().count(), 1704110400);
  EXPECT_NE(r.Err.find("retrying download of /r.bin in 1 s (attempt 2 of 3)"), std::string::npos)
      << r.Err;
  EXPECT_TRUE(Server.Finish()) << Server.Report();
}

// A download that fails before any byte arrives changes nothing here: an
// existing file keeps its bytes, and no empty file is left behind.
TEST(ToolDownloadFailure, LeavesTheLocalFileAsItWas) {
  struct Case {
    const char* name;
    bool worker_logon_refused;
    bool local_exists;
  };
  for (const Case& c : {Case{"refused RETR, existing file", false, true},
                        Case{"refused RETR, no file", false, false},
                        Case{"refused worker logon, existing file", true, true},
                        Case{"refused worker logon, no file", true, false}}) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    LookUpTheFile(server);
    if (c.worker_logon_refused) {
      server.NextConnection()
          .Greet()
          .Expect("USER u")
          .Reply("331 Password")
          .Expect("PASS secret")
          .Reply("530 Login incorrect");
    } else {
      Worker(server, 0).Reply("550 Permission denied").Expect("QUIT").Reply("221 Bye");
    }
    char pattern[] = "/tmp/ftpbridge-failed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path local = pattern;
    if (c.local_exists) tooltest::WriteFile(local / "r.bin", "old bytes");
    ToolOptions here;
    here.WorkingFolder = local.string();
    auto r = RunTool({"get", UrlOf(server, "/r.bin")}, here);
    EXPECT_EQ(r.ExitStatus, 1) << r.Err;
    EXPECT_TRUE(server.Finish()) << server.Report();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(local)) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left,
              c.local_exists ? std::vector<std::string>{"r.bin"} : std::vector<std::string>{});
    if (c.local_exists) {
      EXPECT_EQ(tooltest::ReadFile(local / "r.bin"), "old bytes");
    }
    // Under Wine the folder may still be held for a moment after the tool
    // ended; its clean-up is no part of the case.
    std::error_code ignored;
    fs::remove_all(local, ignored);
  }
}

TEST_F(ToolRetry, RefusalIsNeverRetried) {
  LookUpTheFile(Server);
  Worker(0).Reply("550 Permission denied").Expect("QUIT").Reply("221 Bye");
  ToolOptions here;
  here.WorkingFolder = Local;
  auto r = RunTool({"get", "--retry", "3", UrlOf(Server, "/r.bin")}, here);
  EXPECT_EQ(r.ExitStatus, 1) << r.Err;
  EXPECT_NE(r.Err.find("download of /r.bin failed: 550 Permission denied"), std::string::npos)
      << r.Err;
  EXPECT_EQ(r.Err.find("retrying"), std::string::npos) << r.Err;
  EXPECT_TRUE(Server.Finish()) << Server.Report();
  EXPECT_EQ(Server.Connections(), 2u);
}

}  // namespace
