// getLastErrorKind and getLastReplyCode through the exports, against the
// scripted server: one case per kind of failure, the codes of replies, what
// a poll that returns 5 tells, and secrets that a reply quotes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "background_helpers.h"
#include "ftpbridge.h"
#include "support/ClosedPort.h"
#include "support/RealServer.h"
#include "support/ScriptedServer.h"
#ifndef _WIN32
#include "support/TlsRelay.h"
#endif

namespace {

using bgtest::Handle;
using bgtest::ScratchDir;
using ftptest::ScriptedServer;

// Goes through the export's buffer as a caller's code would. The returned string is the test's own
// copy, so it stays valid after later calls on the handle.
std::string LastReply(ftpbridge_handle h) {
  char buffer[512];
  getLastReply(h, buffer, sizeof buffer);
  return buffer;
}

std::string LastError(ftpbridge_handle h) {
  char buffer[512];
  getLastError(h, buffer, sizeof buffer);
  return buffer;
}

// Millisecond time-outs, which SetTimeout cannot set.
void SetTimeoutMs(ftpbridge_handle h, int milliseconds) {
  bgtest::SessionOf(h).SetTimeout(std::chrono::milliseconds(milliseconds));
}

// An anonymous logon with an empty password. The scripts answer it with USER anonymous first, and
// a full scripted logon ends with "250 Directory changed", which is why 250 is the code that
// stands before the next command.
bool LogOn(ftpbridge_handle h, const ScriptedServer& server) {
  return login(h, ScriptedServer::Host(), server.Port(), "anonymous", "");
}

// A call of the host session that fails, the kind it must leave, and the
// reply code after it.
struct CallCase {
  // Becomes the last part of the test's name through the generator at the end of the suite, so it
  // must be unique and hold only characters that gtest accepts in a name.
  const char* Name;
  // Runs before the handle is made and lays down the steps that the server follows once Call
  // reaches it.
  std::function<void(ScriptedServer&)> Script;
  // Must return false through the failure under test. Most cases with a logon return true when
  // that logon itself fails, so that EXPECT_FALSE reports it instead of taking it for the expected
  // failure.
  std::function<bool(ftpbridge_handle, ScriptedServer&)> Call;
  std::int32_t Kind;
  // The last reply read before or with the failure: 220 when only the greeting came, 250 when a
  // command after the logon got no answer, 0 when no reply came or the last one had no readable
  // code.
  std::int32_t ReplyCode;
  // The script then answers a NOOP: a call that succeeds clears the kind.
  bool ThenNoop = false;
};

class FailureKinds : public ::testing::TestWithParam<CallCase> {};

// Runs one row of the table: a fresh handle tells no failure, the call fails, and then kind, code
// and error text are read from the same handle. With ThenNoop the session must also have survived
// the failure, and a good NOOP must reset the kind and put 200 in place of the old code.
TEST_P(FailureKinds, TheFailedCallLeavesItsKind) {
  const CallCase& c = GetParam();
  ScriptedServer server;
  server.StepTimeout(5000);
  c.Script(server);
  Handle h = bgtest::NewHandle();
  EXPECT_EQ(getLastErrorKind(h.get()), FTPBRIDGE_FAILURE_NONE);
  EXPECT_FALSE(c.Call(h.get(), server));
  EXPECT_EQ(getLastErrorKind(h.get()), c.Kind) << LastError(h.get());
  EXPECT_EQ(getLastReplyCode(h.get()), c.ReplyCode) << LastReply(h.get());
  EXPECT_FALSE(LastError(h.get()).empty());
  if (c.ThenNoop) {
    // Stops here if the session is gone, since a NOOP without a connection would only add a second
    // failure, the one of the NotConnected case.
    ASSERT_TRUE(IsConnected(h.get()));
    SetTimeoutMs(h.get(), 5000);
    EXPECT_TRUE(Noop(h.get()));
    EXPECT_EQ(getLastErrorKind(h.get()), FTPBRIDGE_FAILURE_NONE);
    EXPECT_EQ(getLastReplyCode(h.get()), 200);
  }
  // The handle goes before Finish, because scripts made with noop_after still wait for a QUIT, and
  // only the release of the handle can bring it.
  h.reset();
  server.Finish(3000);
}

// For cases that must fail before the scripted server has a say. Their reply code is 0, as no
// greeting is read.
void NoServer(ScriptedServer&) {}

// Logs on, then the session's next command meets script.
std::function<void(ScriptedServer&)> AfterLogon(std::function<void(ScriptedServer&)> script,
                                                bool noop_after = false) {
  // Captures by value: the returned function is kept in the test parameters and runs long after
  // the arguments of AfterLogon are gone.
  return [script, noop_after](ScriptedServer& s) {
    s.Logon();
    script(s);
    // Appended after the case's own steps, so the NOOP of a ThenNoop case has to be the next
    // command that the server sees.
    if (noop_after) s.Expect("NOOP").Reply("200 OK").Expect("QUIT").Reply("221 Bye");
  };
}

// Each row gives name, script, call, kind and reply code, with ThenNoop left false unless given.
// The two TLS rows are built only outside Windows, and the comma that parts them from the rows
// above sits inside the #ifndef, since the argument list may not end in a comma.
INSTANTIATE_TEST_SUITE_P(
    Exports, FailureKinds,
    ::testing::Values(
        CallCase{"Refused", NoServer,
                 [](ftpbridge_handle h, ScriptedServer&) {
                   // The scripted server is left alone here; the logon goes to a port with no
                   // listener, so the system refuses the connection before any FTP is spoken.
                   return login(h, "127.0.0.1", ftptest::ClosedPort(), "u", "p");
                 },
                 FTPBRIDGE_FAILURE_CONNECTION_REFUSED, 0},
        CallCase{"NameNotResolved", NoServer,
                 [](ftpbridge_handle h, ScriptedServer&) {
                   // Brackets without an IPv6 address: no resolver is asked.
                   return login(h, "[no-such-host]", 21, "u", "p");
                 },
                 FTPBRIDGE_FAILURE_NAME_NOT_RESOLVED, 0},
        CallCase{"ClosedByServer",
                 [](ScriptedServer& s) { s.Greet().Expect("USER anonymous").Close(); },
                 [](ftpbridge_handle h, ScriptedServer& s) { return LogOn(h, s); },
                 FTPBRIDGE_FAILURE_CLOSED_BY_SERVER, 220},
        CallCase{
            "Refusal",
            AfterLogon([](ScriptedServer& s) { s.Expect("MKD d").Reply("550 Permission denied"); },
                       true),
            [](ftpbridge_handle h, ScriptedServer& s) {
              // The check for 250 in the middle shows that the 550 seen afterwards came from MKD
              // and replaced the logon's code.
              return LogOn(h, s) && getLastReplyCode(h) == 250 && MakeDirectory(h, "d");
            },
            FTPBRIDGE_FAILURE_SERVER_REFUSAL, 550, true},
        CallCase{"LogonRefused",
                 [](ScriptedServer& s) {
                   // The refusal comes at USER, so no PASS may follow; the script accepts nothing
                   // but the closing of the connection.
                   s.Greet().Expect("USER anonymous").Reply("530 Not allowed").ExpectClose();
                 },
                 [](ftpbridge_handle h, ScriptedServer& s) { return LogOn(h, s); },
                 FTPBRIDGE_FAILURE_SERVER_REFUSAL, 530},
        CallCase{"TimeOut", AfterLogon([](ScriptedServer& s) { s.Expect("NOOP").Pause(1000); }),
                 [](ftpbridge_handle h, ScriptedServer& s) {
                   // A failed logon returns true, which fails the test at EXPECT_FALSE.
                   if (!LogOn(h, s)) return true;
                   // Shortened only after the logon, so a slow logon cannot time out by itself.
                   // The server is silent for 1000 ms against a wait of 100 ms, and the code stays
                   // 250 because no reply to the NOOP came.
                   SetTimeoutMs(h, 100);
                   return Noop(h);
                 },
                 FTPBRIDGE_FAILURE_TIMEOUT, 250},
        CallCase{"ReplyDeadline", AfterLogon([](ScriptedServer& s) {
                   // Seven pieces 60 ms apart: each gap is shorter than the 100 ms wait, but the
                   // whole reply needs about 360 ms. The call must therefore time out on the reply
                   // as a whole, not start its wait anew with every piece.
                   s.Expect("NOOP").Pieces({"2", "0", "0", " ", "O", "K", "\r\n"}, 60);
                 }),
                 [](ftpbridge_handle h, ScriptedServer& s) {
                   if (!LogOn(h, s)) return true;
                   SetTimeoutMs(h, 100);
                   return Noop(h);
                 },
                 FTPBRIDGE_FAILURE_TIMEOUT, 250},
        CallCase{"Garbled", AfterLogon([](ScriptedServer& s) {
                   // The line has no three-digit code, so the reply code drops to 0 instead of
                   // keeping the logon's 250.
                   s.Expect("NOOP").Reply("hello there").Expect("QUIT").Reply("221 Bye");
                 }),
                 [](ftpbridge_handle h, ScriptedServer& s) { return !LogOn(h, s) || Noop(h); },
                 FTPBRIDGE_FAILURE_GARBLED_REPLY, 0},
        CallCase{"NotConnected", NoServer,
                 [](ftpbridge_handle h, ScriptedServer&) { return Noop(h); },
                 FTPBRIDGE_FAILURE_NOT_CONNECTED, 0},
        CallCase{"LineBreakInAPath", AfterLogon([](ScriptedServer&) {}, true),
                 [](ftpbridge_handle h, ScriptedServer& s) {
                   // Sent as it stands, the path would put a second command, DELE x, on the
                   // control connection. The script expects NOOP right after the logon, so neither
                   // half may reach the server, and the code stays 250.
                   return !LogOn(h, s) || ChangeWorkingDirectory(h, "a\r\nDELE x");
                 },
                 FTPBRIDGE_FAILURE_BAD_ARGUMENT, 250, true},
        CallCase{"UnknownLogonScheme", NoServer,
                 [](ftpbridge_handle h, ScriptedServer& s) {
                   // The last argument, 99, is no known logon scheme. The server's real port is
                   // given, yet the code stays 0: the argument is turned down before a greeting is
                   // read.
                   return loginEx(h, ScriptedServer::Host(), s.Port(), "u", "p", "", "", 0, "", "",
                                  99);
                 },
                 FTPBRIDGE_FAILURE_BAD_ARGUMENT, 0}
#ifndef _WIN32
        ,
        CallCase{
            "TlsCertificateRefused",
            [](ScriptedServer& s) { s.Greet().Expect("AUTH TLS").Reply("234 Proceed").StartTls(); },
            [](ftpbridge_handle h, ScriptedServer& s) {
              // The test certificate is in no system store.
              return SetTlsMode(h, 1) && LogOn(h, s);
            },
            FTPBRIDGE_FAILURE_TLS_CERTIFICATE, 234},
        CallCase{
            "AuthTlsRefused",
            [](ScriptedServer& s) {
              // A 500 to AUTH TLS counts as a TLS failure, not as a server refusal, though its
              // code is still told. ExpectClose requires that the logon does not go on in plain
              // text with a USER.
              s.Greet().Expect("AUTH TLS").Reply("500 Unknown command").ExpectClose();
            },
            [](ftpbridge_handle h, ScriptedServer& s) { return SetTlsMode(h, 1) && LogOn(h, s); },
            FTPBRIDGE_FAILURE_TLS_OTHER, 500}
#endif
        ),
    [](const auto& info) { return std::string(info.param.Name); });

// Background transfers: the poll that returns 5 tells the transfer's kind
// and its last reply code; the host session logs on as connection 0, the
// worker as connection 1.
class TransferKinds : public ::testing::Test {
 protected:
  // Scripts and opens connection 0. Its QUIT step stays pending during the whole test and is met
  // only when Finish releases the handle.
  void SetUp() override {
    Server.StepTimeout(8000);
    Server.Logon().Expect("QUIT").Reply("221 Bye");
    ASSERT_TRUE(LogOn(Host.get(), Server));
  }

  // Moves the script on to the next connection and lets it log on. Call it before Download, so
  // that the steps are there when the worker connects.
  ScriptedServer& Worker() { return Server.NextConnection().Logon(); }

  // Starts the download and polls it to its end, returning the final status. The optional callback
  // runs in between, on the test's thread, while the transfer is under way. A download that does
  // not start gives 0, which no test here expects.
  std::int32_t Download(const std::string& local, std::int32_t& id,
                        const std::function<void(std::int32_t)>& running = nullptr) {
    if (!DownloadFile(Host.get(), "r.bin", local.c_str(), &id)) return 0;
    std::int64_t transferred = 0, remaining = 0;
    if (running) {
      // Waits for the first bytes and not just for the status, so the callback meets a transfer
      // that has really begun to move data.
      bgtest::PollUntil(Host.get(), id, [](std::int32_t status, std::int64_t n) {
        return status == FTPBRIDGE_STATUS_DOWNLOADING && n > 0;
      });
      running(id);
    }
    return bgtest::PollUntilEnded(Host.get(), id, transferred, remaining);
  }

  // Releases the host session first, because connection 0 still waits for its QUIT.
  bool Finish() {
    Host.reset();
    return Server.Finish();
  }

  // Members are destroyed in reverse order: the session ends while its server still runs, and the
  // directory goes last, after everything that may write to it.
  ScratchDir Dir;
  ScriptedServer Server;
  Handle Host = bgtest::NewHandle();
};

// The local file is made once the server has taken RETR: one that cannot be
// made then breaks the data connection off, and the kind is the local file's
// whatever the server answers to that.
TEST_F(TransferKinds, LocalFileThatCannotBeOpened) {
  Worker()
      .Expect("TYPE I")
      .Reply("200 I")
      .Expect("SIZE r.bin")
      .Reply("213 5")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("150 Opening")
      .DataReceive()
      .Reply("426 Connection closed; transfer aborted")
      .Expect("QUIT")
      .Reply("221 Bye");
  std::int32_t id = 0;
  // The folder is missing, so the local file cannot be created.
  EXPECT_EQ(Download(Dir / "no-such-folder/l.bin", id), 5);
  EXPECT_EQ(getLastErrorKind(Host.get()), FTPBRIDGE_FAILURE_LOCAL_FILE) << LastError(Host.get());
  // Kind and code are told separately: the failure is local, yet the code is still the server's
  // 426.
  EXPECT_EQ(getLastReplyCode(Host.get()), 426);
  EXPECT_TRUE(Finish()) << Server.Report();
}

// Short of the size SIZE gave, with a 226 for it all the same.
TEST_F(TransferKinds, CutDownloadTellsTheKindAndTheLastReplyCode) {
  // Ten bytes of the 100 announced arrive before the data connection closes in good order. Only
  // the comparison with the size can show the loss, since the 226 reports success.
  Worker()
      .Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE r.bin")
      .Reply("213 100")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("150 Opening")
      .DataSend("0123456789")
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Reply("221 Bye");
  std::int32_t id = 0;
  EXPECT_EQ(Download(Dir / "l.bin", id), 5);
  EXPECT_EQ(getLastErrorKind(Host.get()), FTPBRIDGE_FAILURE_CUT_TRANSFER) << LastError(Host.get());
  // This is the worker's reply code, while getLastReply below still gives the text of the host
  // session.
  EXPECT_EQ(getLastReplyCode(Host.get()), 226);
  // The host session's own last reply is its own.
  EXPECT_EQ(LastReply(Host.get()), "250 Directory changed");
  EXPECT_TRUE(Finish()) << Server.Report();
}

// A data connection the server resets: in words, as a connection the
// server ended.
TEST_F(TransferKinds, ResetDataConnection) {
  // The same ten bytes of 100 as in the cut download, but ended by a reset instead of an orderly
  // close, which changes the kind from a cut transfer to a connection closed by the server.
  Worker()
      .Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE r.bin")
      .Reply("213 100")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("150 Opening")
      .DataSend("0123456789")
      .DataReset()
      .Reply("426 Connection reset")
      .Expect("QUIT")
      .Reply("221 Bye");
  std::int32_t id = 0;
  EXPECT_EQ(Download(Dir / "l.bin", id), 5);
  EXPECT_EQ(getLastErrorKind(Host.get()), FTPBRIDGE_FAILURE_CLOSED_BY_SERVER)
      << LastError(Host.get());
  // The text describes the broken data connection and is not the server's 426 line.
  EXPECT_EQ(LastError(Host.get()), "connection reset by the server");
  EXPECT_EQ(getLastReplyCode(Host.get()), 426);
  EXPECT_TRUE(Finish()) << Server.Report();
}

// The 550 to SIZE does not end the download: the worker goes on to PASV and RETR, and the transfer
// fails on the refusal of RETR.
TEST_F(TransferKinds, RefusedDownloadTellsTheServersCode) {
  Worker()
      .Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE r.bin")
      .Reply("550 No such file")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("550 No such file")
      .Expect("QUIT")
      .Reply("221 Bye");
  std::int32_t id = 0;
  EXPECT_EQ(Download(Dir / "l.bin", id), 5);
  EXPECT_EQ(getLastErrorKind(Host.get()), FTPBRIDGE_FAILURE_SERVER_REFUSAL)
      << LastError(Host.get());
  EXPECT_EQ(getLastReplyCode(Host.get()), 550);
  EXPECT_TRUE(Finish()) << Server.Report();
}

// The server sends 10 of 1000000 bytes and then holds the data connection open without sending, so
// the transfer is still unfinished when the stop comes.
TEST_F(TransferKinds, StoppedDownload) {
  Worker()
      .Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE r.bin")
      .Reply("213 1000000")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("150 Opening")
      .DataSend("0123456789")
      .DataHold(1000)
      .Reply("426 Transfer aborted")
      .Expect("QUIT")
      .ExpectClose();
  // The worker's receive wait is short, so the stop is seen at once.
  SetTimeoutMs(Host.get(), 300);
  std::int32_t id = 0;
  EXPECT_EQ(Download(Dir / "l.bin", id,
                     [&](std::int32_t channel) { EXPECT_EQ(stopChannel(Host.get(), channel), 0); }),
            5);
  EXPECT_EQ(getLastErrorKind(Host.get()), FTPBRIDGE_FAILURE_STOPPED) << LastError(Host.get());
  // The stop decides both kind and text, even though the script also has a 426 to send.
  EXPECT_EQ(LastError(Host.get()), "stopped");
  Finish();
}

// A secret of the logon that a reply quotes never shows: not in the trace,
// not in getLastReply, not in getLastError.
struct Trace {
  // Static, so that it fits the callback's plain function type; the Trace comes back through
  // context. Direction 0 is marked "> " for what the client sent, any other value "< ".
  static void Record(void* context, int32_t direction, const char* line) {
    auto* trace = static_cast<Trace*>(context);
    std::lock_guard<std::mutex> hold(trace->Mutex);
    trace->Lines.push_back((direction == 0 ? "> " : "< ") + std::string(line));
  }
  std::mutex Mutex;
  std::vector<std::string> Lines;
};

TEST(SecretsInReplies, AreMaskedInTheTraceTheReplyAndTheError) {
  struct Case {
    const char* Name;
    std::string Password;
    std::string Account;
    const char* Refusal;
    // What both getLastReply and getLastError must give: each secret is replaced by four
    // asterisks, whatever its length, and lines are parted by "\n" where the server sent "\r\n".
    const char* Masked;
  };
  const Case cases[] = {
      {"password", "s3cr3t!", "", "530 Login incorrect for password s3cr3t!",
       "530 Login incorrect for password ****"},
      {"account and password", "s3cr3t!", "acct-9",
       "530-Account acct-9 unknown\r\n530 s3cr3t! and acct-9 refused",
       "530-Account **** unknown\n530 **** and **** refused"},
      // A line's code stays readable: a short secret is masked after it.
      {"one-letter password", "5", "", "530 no 5", "530 no ****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server;
    server.StepTimeout(5000);
    // The refusal answers PASS, so the account is never asked for or sent. It must be masked all
    // the same when the reply quotes it.
    server.Greet()
        .Expect("USER u")
        .Reply("331 Password required for u")
        .Expect("PASS " + c.Password)
        .Reply(c.Refusal)
        .ExpectClose();
    Handle h = bgtest::NewHandle();
    Trace trace;
    // Set before the logon, or the PASS line would be missing from the trace.
    ASSERT_TRUE(SetTraceCallback(h.get(), &Trace::Record, &trace));
    EXPECT_FALSE(loginEx(h.get(), ScriptedServer::Host(), server.Port(), "u", c.Password.c_str(),
                         c.Account.c_str(), "", 0, "", "", 0));
    EXPECT_EQ(LastReply(h.get()), c.Masked);
    EXPECT_EQ(LastError(h.get()), c.Masked);
    EXPECT_EQ(getLastReplyCode(h.get()), 530);
    EXPECT_EQ(getLastErrorKind(h.get()), FTPBRIDGE_FAILURE_SERVER_REFUSAL);
    std::lock_guard<std::mutex> hold(trace.Mutex);
    std::string traced;
    for (const std::string& line : trace.Lines) traced += line + "\n";
    EXPECT_NE(traced.find("> PASS ****\n"), std::string::npos) << traced;
    std::string refusal = c.Masked;
    // The trace gets one call per reply line, so each line break in the expected text needs the "<
    // " mark after it. In the two-line case the break at index 24 becomes "\n< " and the search
    // resumes at 29, beyond the inserted text; resuming at 24 would find the same break forever.
    for (std::size_t at = 0; (at = refusal.find('\n', at)) != std::string::npos; at += 5) {
      refusal.replace(at, 1, "\n< ");
    }
    EXPECT_NE(traced.find("< " + refusal + "\n"), std::string::npos) << traced;
    // The one-letter password "5" also occurs in the code 530, which stays readable, so a search
    // for it would fail for the wrong reason.
    if (c.Password.size() > 1) {
      EXPECT_EQ(traced.find(c.Password), std::string::npos) << traced;
    }
    // An empty string is found in every text, so the check makes sense only for a case with an
    // account.
    if (!c.Account.empty()) {
      EXPECT_EQ(traced.find(c.Account), std::string::npos) << traced;
    }
    h.reset();
    server.Finish(3000);
  }
}

// On every real server, plain and TLS: a refused download and a refused
// command tell a server refusal and the server's 5xx code; a stopped
// download that ends 5 tells a stop.
TEST(RealServerKinds, RefusalsAndStopsOnEveryServer) {
  // A copy, so that the TLS servers can be appended; the separate TLS list later tells which
  // servers need TLS set up.
  std::vector<std::string> names = ftptest::RealServer::Names();
  const std::vector<std::string>& tls = ftptest::RealServer::TlsNames();
  names.insert(names.end(), tls.begin(), tls.end());
  ftptest::RealServer::StartShared(names);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // A server that is not available here is reported and passed over, while one that is available
    // but does not run fails the test.
    if (auto why = ftptest::RealServer::Unavailable(name); !why.empty()) {
      std::cout << "skipping " << name << ": " << why << "\n";
      continue;
    }
    ftptest::RealServer& real = ftptest::RealServer::Shared(name);
    ASSERT_TRUE(real.Running()) << real.Error();
    const bool secured = std::find(tls.begin(), tls.end(), name) != tls.end();
    ScratchDir dir;
    // 256 MiB, made in the server's own root, so that the stop has a good chance of arriving while
    // the transfer is still running.
    ASSERT_TRUE(bgtest::SparseFile(real.Root() + "/kinds-big.bin", 256u << 20));
    Handle h = bgtest::NewHandle();
    // Both settings must come before login. The server's own CA file lets its certificate be
    // checked.
    if (secured) {
      ASSERT_TRUE(SetTlsMode(h.get(), 1));
      ASSERT_TRUE(SetTlsCaFile(h.get(), real.CaFile().c_str()));
    }
    ASSERT_TRUE(login(h.get(), ftptest::RealServer::Host(), real.Port(),
                      ftptest::RealServer::User(), ftptest::RealServer::Password()))
        << LastError(h.get());
    EXPECT_EQ(getLastErrorKind(h.get()), FTPBRIDGE_FAILURE_NONE);
    // Servers choose different codes within a class, so only the first digit is compared: 230 /
    // 100 and 250 / 100 both give 2.
    EXPECT_EQ(getLastReplyCode(h.get()) / 100, 2);

    EXPECT_FALSE(RemoveDir(h.get(), "no-such-folder"));
    EXPECT_EQ(getLastErrorKind(h.get()), FTPBRIDGE_FAILURE_SERVER_REFUSAL) << LastError(h.get());
    EXPECT_EQ(getLastReplyCode(h.get()) / 100, 5) << LastReply(h.get());

    std::int32_t id = 0;
    std::int64_t transferred = 0, remaining = 0;
    // Starting the transfer succeeds even though the remote file is missing; the refusal shows
    // only in the polls.
    ASSERT_TRUE(DownloadFile(h.get(), "no-such-file.bin", (dir / "missing.bin").c_str(), &id));
    EXPECT_EQ(bgtest::PollUntilEnded(h.get(), id, transferred, remaining), FTPBRIDGE_STATUS_FAILED);
    EXPECT_EQ(getLastErrorKind(h.get()), FTPBRIDGE_FAILURE_SERVER_REFUSAL) << LastError(h.get());
    EXPECT_EQ(getLastReplyCode(h.get()) / 100, 5);

    ASSERT_TRUE(DownloadFile(h.get(), "kinds-big.bin", (dir / "big.bin").c_str(), &id));
    // Waits until bytes have moved, so the stop does not hit a transfer that has yet to begin.
    ASSERT_TRUE(bgtest::PollUntil(h.get(), id, [](std::int32_t status, std::int64_t n) {
      return bgtest::Running(status) && n > 0;
    }));
    EXPECT_EQ(stopChannel(h.get(), id), 0);
    const std::int32_t status = bgtest::PollUntilEnded(h.get(), id, transferred, remaining);
    // The stop races with the end of the transfer, so both outcomes are accepted, each with the
    // kind that belongs to it.
    if (status == FTPBRIDGE_STATUS_FAILED) {
      EXPECT_EQ(getLastErrorKind(h.get()), FTPBRIDGE_FAILURE_STOPPED) << LastError(h.get());
    } else {
      // Only a transfer that had moved every byte before the stop succeeds.
      EXPECT_EQ(status, FTPBRIDGE_STATUS_SUCCEEDED);
      EXPECT_EQ(remaining, 0);
      EXPECT_EQ(getLastErrorKind(h.get()), FTPBRIDGE_FAILURE_NONE);
    }
    // Ends the session before the file it downloaded from is removed from the server's root.
    h.reset();
    std::filesystem::remove(real.Root() + "/kinds-big.bin");
  }
}

}  // namespace
