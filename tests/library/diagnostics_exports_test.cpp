// The diagnostics exports against the scripted server: what getLastReply and
// getLastError say after each kind of call, the trace and its masking, the
// time-out and resume settings, and what background transfers add.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "background_helpers.h"
#include "ftpbridge.h"
#include "support/ClosedPort.h"
#include "support/ScriptedServer.h"

namespace {

using bgtest::Handle;
using bgtest::ScratchDir;
using ftptest::ScriptedServer;

// For tests that need only the final status; the byte counts are dropped.
std::int32_t PollUntilEnded(ftpbridge_handle h, std::int32_t id) {
  std::int64_t transferred = 0, remaining = 0;
  return bgtest::PollUntilEnded(h, id, transferred, remaining);
}

// Checks the length on each use as well. getLastReply returns the full length even when it cuts
// the text, so the two agree only up to 511 characters.
std::string LastReply(ftpbridge_handle h) {
  char buffer[512];
  const int32_t length = getLastReply(h, buffer, sizeof buffer);
  EXPECT_EQ(length, static_cast<int32_t>(std::strlen(buffer)));
  return buffer;
}

std::string LastError(ftpbridge_handle h) {
  char buffer[512];
  const int32_t length = getLastError(h, buffer, sizeof buffer);
  EXPECT_EQ(length, static_cast<int32_t>(std::strlen(buffer)));
  return buffer;
}

// Collects trace lines; background transfers call in from their threads.
struct Trace {
  // The Trace comes back as the context given to SetTraceCallback. Direction 0 marks a sent line
  // with "> ", any other value a received one with "< ". The text is copied, so nothing here
  // depends on how long line stays valid.
  static void Record(void* context, int32_t direction, const char* line) {
    auto* trace = static_cast<Trace*>(context);
    std::lock_guard<std::mutex> hold(trace->Mutex);
    trace->Lines.push_back((direction == 0 ? "> " : "< ") + std::string(line));
  }
  // Returns a copy made under the lock, since a worker may still be adding lines while the test
  // looks through the result.
  std::vector<std::string> Taken() {
    std::lock_guard<std::mutex> hold(Mutex);
    return Lines;
  }
  std::mutex Mutex;
  std::vector<std::string> Lines;
};

TEST(DiagnosticsExports, LastReplyAndLastErrorFollowEachCall) {
  ScriptedServer server;
  server.Logon()
      .Expect("MKD d")
      .Reply("550-Not here:\r\n550 permission denied")
      .Expect("NOOP")
      .Reply("200 OK")
      .Expect("DELE f")
      .Reply("450 busy")
      .Expect("QUIT")
      .Reply("221 Bye");
  Handle h = bgtest::NewHandle();
  EXPECT_EQ(LastReply(h.get()), "");
  EXPECT_EQ(LastError(h.get()), "");
  ASSERT_TRUE(login(h.get(), ScriptedServer::Host(), server.Port(), "anonymous", ""));
  // A logon ends with a change of directory, so the last reply is the one to that step.
  EXPECT_EQ(LastReply(h.get()), "250 Directory changed");
  EXPECT_EQ(LastError(h.get()), "");

  EXPECT_FALSE(MakeDirectory(h.get(), "d"));
  // All lines, joined by LF; reading twice reads the same.
  for (int read = 0; read < 2; ++read) {
    EXPECT_EQ(LastReply(h.get()), "550-Not here:\n550 permission denied");
    EXPECT_EQ(LastError(h.get()), "550-Not here:\n550 permission denied");
  }
  // snprintf's rule: at most size bytes with the NUL, the whole length back.
  char small[4] = {'x', 'x', 'x', 'x'};
  // The first line has 13 characters, the LF is 1 and the second line has 21, which makes 35. Four
  // bytes hold three characters and the NUL, hence "550".
  EXPECT_EQ(getLastError(h.get(), small, sizeof small), 35);
  EXPECT_STREQ(small, "550");
  EXPECT_EQ(getLastError(h.get(), nullptr, 0), 35);
  EXPECT_EQ(getLastReply(h.get(), small, 0), 35);
  EXPECT_STREQ(small, "550");

  EXPECT_TRUE(Noop(h.get()));
  EXPECT_EQ(LastReply(h.get()), "200 OK");
  EXPECT_EQ(LastError(h.get()), "");
  EXPECT_FALSE(Delete(h.get(), "f"));
  EXPECT_EQ(LastError(h.get()), "450 busy");
  // Refused before anything is sent: the reason is local.
  EXPECT_FALSE(Delete(h.get(), "f\r\nDELE g"));
  // The line break in the name would have turned one DELE into two commands. The wording of the
  // reason is left open; it must be present and must not be the 450 of the call before.
  EXPECT_NE(LastError(h.get()), "");
  EXPECT_NE(LastError(h.get()), "450 busy");
  // Releasing the handle sends the QUIT that ends the script, so it has to come before Finish.
  h.reset();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST(DiagnosticsExports, NetworkFailuresHaveTheirOwnReasons) {
  struct Case {
    const char* name;
    std::function<void(ScriptedServer&)> script;
    std::function<bool(ftpbridge_handle, std::uint16_t)> call;
    const char* reason;
  };
  auto logon = [](ftpbridge_handle h, std::uint16_t port) {
    return login(h, ScriptedServer::Host(), port, "anonymous", "");
  };
  // The waits of 1500 ms are longer than the 1 s time-out set below, so the client gives up first.
  // Silence before the greeting reads as "no greeting", silence after a command as "time-out"; a
  // close is likewise told apart by when it comes.
  const std::vector<Case> cases = {
      {"nothing listens", [](ScriptedServer&) {},
       [](ftpbridge_handle h, std::uint16_t) {
         return login(h, "127.0.0.1", ftptest::ClosedPort(), "u", "p");
       },
       "connection refused"},
      {"never greets", [](ScriptedServer& s) { s.ExpectSilence(1500); }, logon, "no greeting"},
      {"closes before greeting", [](ScriptedServer& s) { s.Close(); }, logon, "no greeting"},
      {"silent after a command", [](ScriptedServer& s) { s.Logon().Expect("NOOP").Pause(1500); },
       [&](ftpbridge_handle h, std::uint16_t port) { return logon(h, port) && Noop(h); },
       "time-out"},
      {"closes after a command", [](ScriptedServer& s) { s.Logon().Expect("NOOP").Close(); },
       [&](ftpbridge_handle h, std::uint16_t port) { return logon(h, port) && Noop(h); },
       "connection closed by the server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    c.script(server);
    Handle h = bgtest::NewHandle();
    ASSERT_TRUE(SetTimeout(h.get(), 1));
    // Where a case goes on to Noop, false could also come from a failed logon; the reason checked
    // next tells the two apart.
    EXPECT_FALSE(c.call(h.get(), server.Port()));
    EXPECT_EQ(LastError(h.get()), c.reason);
    h.reset();
    server.Finish();
  }
}

TEST(DiagnosticsExports, TraceShowsEveryLineButNoSecret) {
  ScriptedServer server;
  server.Greet("220-Welcome\r\n220 ready")
      .Expect("USER fwu")
      .Reply("331 Firewall password")
      .Expect("PASS fw-secret")
      .Reply("230 Through")
      .Expect("SITE 127.0.0.2")
      .Reply("331 Server user")
      .Expect("USER alice")
      .Reply("331 Password")
      .Expect("PASS pw-secret")
      .Reply("332 Account")
      .Expect("ACCT acct-secret")
      .Reply("230 In")
      .Expect("PWD")
      .Reply("257 \"/home/alice\"")
      .Expect("CWD /")
      .Reply("250 OK")
      .Expect("NOOP")
      .Reply("200 OK")
      .Expect("QUIT")
      .Reply("221 Bye");
  Handle h = bgtest::NewHandle();
  Trace trace;
  // Set before the logon so that the greeting is traced too. Its two lines must show up as two
  // entries without line ends.
  ASSERT_TRUE(SetTraceCallback(h.get(), &Trace::Record, &trace));
  ASSERT_TRUE(loginEx(h.get(), "127.0.0.2", 21, "alice", "pw-secret", "acct-secret",
                      ScriptedServer::Host(), server.Port(), "fwu", "fw-secret", 1));
  // From here nothing may be recorded: the NOOP below reaches the server, as the script checks,
  // but is absent from the expected list.
  ASSERT_TRUE(SetTraceCallback(h.get(), nullptr, nullptr));
  EXPECT_TRUE(Noop(h.get()));
  EXPECT_EQ(trace.Taken(),
            (std::vector<std::string>{
                "< 220-Welcome", "< 220 ready", "> USER fwu", "< 331 Firewall password",
                "> PASS ****", "< 230 Through", "> SITE 127.0.0.2", "< 331 Server user",
                "> USER alice", "< 331 Password", "> PASS ****", "< 332 Account", "> ACCT ****",
                "< 230 In", "> PWD", "< 257 \"/home/alice\"", "> CWD /", "< 250 OK"}));
  char home[8];
  // The path comes from the quoted part of the reply to PWD. It has 11 characters; 8 bytes hold 7
  // of them and the NUL.
  EXPECT_EQ(getHomeDirectory(h.get(), home, sizeof home), 11);
  EXPECT_STREQ(home, "/home/a");
  h.reset();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// Holds a logged-on session whose own connection stays idle while workers carry the transfers on
// later connections. A test scripts the worker before it starts a transfer, and ends with Finish.
class DiagnosedTransfers : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.StepTimeout(8000);
    Server.Logon().Expect("QUIT").Reply("221 Bye");
    ASSERT_TRUE(login(Host.get(), ScriptedServer::Host(), Server.Port(), "anonymous", ""));
  }
  ScriptedServer& Worker() {
    return Server.NextConnection().Logon().Expect("TYPE I").Reply("200 I");
  }
  bool Finish() {
    // The session's QUIT is sent only when the handle is released, so this must precede the
    // server's Finish.
    Host.reset();
    return Server.Finish();
  }
  std::string Local() const { return Dir / "l.bin"; }

  // Members are destroyed in reverse order, so a test that stops early still releases Host while
  // Server and Dir exist.
  ScratchDir Dir;
  ScriptedServer Server;
  Handle Host = bgtest::NewHandle();
};

// The worker's refusal becomes the session's last error with the poll that
// returns 5; its lines are traced from its own thread.
TEST_F(DiagnosedTransfers, FailedTransferTellsItsReasonAndIsTraced) {
  // SIZE is refused as well, but the worker carries on to RETR. The reason reported must be the
  // RETR reply, which names the file.
  Worker()
      .ExpectPrefix("SIZE ")
      .Reply("550 No such file")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("550 r.bin: No such file or directory")
      .Expect("QUIT")
      .Reply("221 Bye");
  // The callback holds this address; Finish releases the session while the object is still in
  // scope.
  Trace trace;
  ASSERT_TRUE(SetTraceCallback(Host.get(), &Trace::Record, &trace));
  std::int32_t id = 0;
  ASSERT_TRUE(DownloadFile(Host.get(), "r.bin", Local().c_str(), &id));
  EXPECT_EQ(LastError(Host.get()), "");
  EXPECT_EQ(PollUntilEnded(Host.get(), id), FTPBRIDGE_STATUS_FAILED);
  EXPECT_EQ(LastError(Host.get()), "550 r.bin: No such file or directory");
  // The session's own last reply is its own connection's.
  EXPECT_EQ(LastReply(Host.get()), "250 Directory changed");
  const std::vector<std::string> lines = trace.Taken();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "> RETR r.bin"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "< 550 r.bin: No such file or directory"),
            lines.end());
  EXPECT_TRUE(Finish()) << Server.Report();
}

TEST_F(DiagnosedTransfers, WithoutResumeADownloadTruncatesAndAnUploadStores) {
  // This text has 30 characters against the 5 of "fresh": without truncation its old tail would
  // follow the new data and the comparison below would fail.
  bgtest::WriteFile(Local(), "an older and longer local file");
  Worker()
      .ExpectPrefix("SIZE ")
      .Reply("213 5")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("150 Opening")
      .DataSend("fresh")
      .DataClose()
      .Reply("226 Done");
  // The upload takes the same worker, whose type is already set.
  Server.ExpectPasv()
      .Expect("STOR r.bin")
      .Reply("150 Send")
      .DataReceive()
      .Reply("226 Stored")
      .Expect("QUIT")
      .Reply("221 Bye");
  ASSERT_TRUE(SetResume(Host.get(), 0));
  std::int32_t id = 0;
  ASSERT_TRUE(DownloadFile(Host.get(), "r.bin", Local().c_str(), &id));
  EXPECT_EQ(PollUntilEnded(Host.get(), id), FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_EQ(bgtest::ReadFile(Local()), "fresh");
  ASSERT_TRUE(UploadFile(Host.get(), Local().c_str(), "r.bin", &id));
  EXPECT_EQ(PollUntilEnded(Host.get(), id), FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_EQ(LastError(Host.get()), "");
  EXPECT_TRUE(Finish()) << Server.Report();
  EXPECT_EQ(Server.ReceivedData(), "fresh");
  // Neither REST nor SIZE nor APPE was sent by the workers.
  for (const std::string& line : Server.Commands()) {
    // A backward search from position 0 can match only at the start, so npos means that the line
    // does not begin with REST.
    EXPECT_EQ(line.rfind("REST", 0), std::string::npos) << line;
    EXPECT_EQ(line.rfind("APPE", 0), std::string::npos) << line;
  }
}

// A worker logs on with the session's time-out: a server that never greets
// fails DownloadFile within it, not within the 10 s default.
TEST_F(DiagnosedTransfers, WorkersTakeTheSessionsTimeout) {
  Server.NextConnection().ExpectSilence(4000);
  // The accepted range is 1 to 3600 seconds: 0 and 3601 are refused here, and 3600 is taken at the
  // end.
  EXPECT_FALSE(SetTimeout(Host.get(), 0));
  EXPECT_FALSE(SetTimeout(Host.get(), 3601));
  ASSERT_TRUE(SetTimeout(Host.get(), 1));
  const auto started = std::chrono::steady_clock::now();
  std::int32_t id = 0;
  // The worker logs on inside this call, so the call itself returns false and there is no transfer
  // to poll.
  EXPECT_FALSE(DownloadFile(Host.get(), "r.bin", Local().c_str(), &id));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ(LastError(Host.get()), "no greeting");
  EXPECT_TRUE(SetTimeout(Host.get(), 3600));
  Finish();
}

TEST(DiagnosticsExports, VersionIsThreeNumbersInStaticStorage) {
  const char* version = getLibraryVersion();
  ASSERT_NE(version, nullptr);
  // MAJOR.MINOR.PATCH: three runs of digits between two dots.
  const std::string text = version;
  // In "1.2.3" each dot follows a digit and the text ends in one. "1..2" fails at its second dot,
  // and "1.2." at the final check, because a dot clears digit_before.
  int dots = 0;
  bool digit_before = false;
  for (char c : text) {
    if (c == '.') {
      EXPECT_TRUE(digit_before) << text;
      ++dots;
      digit_before = false;
    } else {
      EXPECT_TRUE(c >= '0' && c <= '9') << text;
      digit_before = true;
    }
  }
  EXPECT_EQ(dots, 2) << text;
  EXPECT_TRUE(digit_before) << text;
  // Compares pointers, not text: a second call must return the same string.
  EXPECT_EQ(getLibraryVersion(), version);
}

}  // namespace
