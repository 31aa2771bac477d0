// The logon and one-line command exports: null handles, closed connections,
// the boolean each result becomes, loginEx's settings, and the "ftp_err"
// entry of an export whose call throws.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "borrowed_handle.h"
#include "ftpbridge.h"
#include "ftp/FTPClient.h"
#include "support/Files.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"
#include "support/ThrowingSocket.h"

namespace {

using ftptest::ScriptedServer;
using Export = std::function<bool(ftpbridge_handle)>;

// In EveryExport the label must be the export's exact name, because the last test compares it with
// the text found in "ftp_err".
struct NamedExport {
  const char* Name;
  Export Call;
};

// Every export of this family, with arguments that would reach the network.
std::vector<NamedExport> EveryExport(std::uint16_t port) {
  // The two logons come first because the closed-connection test replaces entries 0 and 1 by
  // index; new exports belong after them. They capture port by value, as the list outlives this
  // call.
  return {
      {"login", [=](ftpbridge_handle h) { return login(h, "127.0.0.1", port, "u", "p"); }},
      {"loginEx",
       [=](ftpbridge_handle h) {
         return loginEx(h, "127.0.0.1", port, "u", "p", "", "", 21, "", "", 0);
       }},
      {"Noop", [](ftpbridge_handle h) { return Noop(h); }},
      {"Abort", [](ftpbridge_handle h) { return Abort(h); }},
      {"ChangeWorkingDirectory", [](ftpbridge_handle h) { return ChangeWorkingDirectory(h, "d"); }},
      {"ChangeToParentDirectory", [](ftpbridge_handle h) { return ChangeToParentDirectory(h); }},
      {"MakeDirectory", [](ftpbridge_handle h) { return MakeDirectory(h, "d"); }},
      {"RemoveDir", [](ftpbridge_handle h) { return RemoveDir(h, "d"); }},
      {"Delete", [](ftpbridge_handle h) { return Delete(h, "f"); }},
      {"Rename", [](ftpbridge_handle h) { return Rename(h, "a", "b"); }},
  };
}

// A handle of its own for a session the test made; released at the end of
// the full expression that asked for it.
libtest::BorrowedHandle HandleOf(nsFTP::CFTPClient& session) {
  // BorrowedHandle cannot be copied, so this must return an unnamed object, which is built
  // directly in the caller's temporary; a named local would not compile.
  return libtest::BorrowedHandle(session);
}

// Runs each test in a fresh current directory, where "ftp_err" would land.
class CommandExports : public ::testing::Test {
 protected:
  void SetUp() override {
    Previous = std::filesystem::current_path();
    // mkdtemp writes the name it made over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/command_exports_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Directory = pattern;
    std::filesystem::current_path(Directory);
  }
  void TearDown() override {
    // Steps out before deleting: otherwise the process would be left in a directory that no longer
    // exists, and the next test's SetUp could not read its current path.
    std::filesystem::current_path(Previous);
    std::filesystem::remove_all(Directory);
  }
  static bool ErrorLogExists() { return std::filesystem::exists("ftp_err"); }
  static std::string ErrorLog() { return ftptest::ReadFile("ftp_err"); }

  std::filesystem::path Previous;
  std::filesystem::path Directory;
};

TEST_F(CommandExports, NullHandleGivesFalseAndLogsNothing) {
  ScriptedServer server;  // a logon that got through would be seen here
  for (const NamedExport& e : EveryExport(server.Port())) {
    SCOPED_TRACE(e.Name);
    EXPECT_FALSE(e.Call(nullptr));
  }
  EXPECT_TRUE(server.Finish()) << server.Report();
  // Both logons in the list point at this server, so zero connections shows that a null handle is
  // turned down before anything is dialled.
  EXPECT_EQ(server.Connections(), 0u);
  EXPECT_FALSE(ErrorLogExists());
}

// Failures that are outcomes come back as false and are not logged.
TEST_F(CommandExports, ClosedConnectionGivesFalseAndLogsNothing) {
  ScriptedServer server;  // listens on 127.0.0.1 only: 127.0.0.2 refuses
  std::vector<NamedExport> cases = EveryExport(server.Port());
  // The listed logons would reach the listening server, so both are replaced by ones aimed at an
  // address that refuses. The other exports run as they are, on a session that is not connected.
  cases[0] = {"login refused",
              [&](ftpbridge_handle h) { return login(h, "127.0.0.2", server.Port(), "u", "p"); }};
  cases[1] = {"loginEx refused", [&](ftpbridge_handle h) {
                return loginEx(h, "", 21, "u", "p", "", "127.0.0.2", server.Port(), "", "", 4);
              }};
  cases.push_back({"login without host",
                   [](ftpbridge_handle h) { return login(h, nullptr, 21, nullptr, nullptr); }});
  auto session = ftptest::MakeTestSession();
  for (const NamedExport& e : cases) {
    SCOPED_TRACE(e.Name);
    // One session serves all cases. Each pass wraps it in a new handle that is gone when the
    // statement ends, and the check below makes sure that no failed logon leaves it connected for
    // the next case.
    EXPECT_FALSE(e.Call(HandleOf(*session)));
    EXPECT_FALSE(session->IsConnected());
  }
  EXPECT_FALSE(ErrorLogExists());
}

// Exchange leaves out the logon, which the test scripts itself before these lines.
struct MappingCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Exchange;  // line, reply
  Export Call;
  bool Expected;
};

TEST_F(CommandExports, ResultBecomesTheBoolean) {
  // For ABOR, 226, 426 and 502 give true, while 150 and 350 give false. For the other commands
  // only 2xx rows are true, so CDUP with 350 is false. Rename needs 350 for RNFR and then 250 for
  // RNTO; a 250 to RNFR is false and no RNTO follows. A null path goes out as an empty argument,
  // as in "CWD " with its trailing space.
  const std::vector<MappingCase> cases = {
      {"noop 200", {{"NOOP", "200 OK"}}, [](ftpbridge_handle h) { return Noop(h); }, true},
      {"noop 500", {{"NOOP", "500 No"}}, [](ftpbridge_handle h) { return Noop(h); }, false},
      {"abort 226", {{"ABOR", "226 Aborted"}}, [](ftpbridge_handle h) { return Abort(h); }, true},
      {"abort 426", {{"ABOR", "426 Closed"}}, [](ftpbridge_handle h) { return Abort(h); }, true},
      {"abort 502", {{"ABOR", "502 No"}}, [](ftpbridge_handle h) { return Abort(h); }, true},
      {"abort 150", {{"ABOR", "150 Odd"}}, [](ftpbridge_handle h) { return Abort(h); }, false},
      {"abort 350", {{"ABOR", "350 Odd"}}, [](ftpbridge_handle h) { return Abort(h); }, false},
      {"cwd 250",
       {{"CWD sub dir", "250 OK"}},
       [](ftpbridge_handle h) { return ChangeWorkingDirectory(h, "sub dir"); },
       true},
      {"cwd null",
       {{"CWD ", "550 No"}},
       [](ftpbridge_handle h) { return ChangeWorkingDirectory(h, nullptr); },
       false},
      {"cdup 350",
       {{"CDUP", "350 Odd"}},
       [](ftpbridge_handle h) { return ChangeToParentDirectory(h); },
       false},
      {"cdup 200",
       {{"CDUP", "200 OK"}},
       [](ftpbridge_handle h) { return ChangeToParentDirectory(h); },
       true},
      {"mkd 257",
       {{"MKD new", "257 \"/new\" created"}},
       [](ftpbridge_handle h) { return MakeDirectory(h, "new"); },
       true},
      {"rmd 550",
       {{"RMD old", "550 No"}},
       [](ftpbridge_handle h) { return RemoveDir(h, "old"); },
       false},
      {"rmd 250",
       {{"RMD old", "250 OK"}},
       [](ftpbridge_handle h) { return RemoveDir(h, "old"); },
       true},
      {"dele 250", {{"DELE f", "250 OK"}}, [](ftpbridge_handle h) { return Delete(h, "f"); }, true},
      {"dele 450",
       {{"DELE f", "450 Busy"}},
       [](ftpbridge_handle h) { return Delete(h, "f"); },
       false},
      {"rename 350 250",
       {{"RNFR a", "350 Ready"}, {"RNTO b", "250 OK"}},
       [](ftpbridge_handle h) { return Rename(h, "a", "b"); },
       true},
      {"rename 550",
       {{"RNFR a", "550 No"}},
       [](ftpbridge_handle h) { return Rename(h, "a", "b"); },
       false},
      {"rename 250",
       {{"RNFR a", "250 Odd"}},
       [](ftpbridge_handle h) { return Rename(h, "a", "b"); },
       false},
      {"rename null",
       {{"RNFR ", "350 Ready"}, {"RNTO ", "553 No"}},
       [](ftpbridge_handle h) { return Rename(h, nullptr, nullptr); },
       false},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server;
    server.Logon("alice", "pw");
    for (const auto& [line, reply] : c.Exchange) server.Expect(line).Reply(reply);
    // The script ends with the connection closing, so an extra command, such as an RNTO after a
    // refused RNFR, makes Finish fail.
    server.ExpectClose();
    auto session = ftptest::MakeTestSession();
    // Must stop the test on failure: without a logon, the rows that expect false would pass for
    // the wrong reason.
    ASSERT_TRUE(login(HandleOf(*session), "127.0.0.1", server.Port(), "alice", "pw"));
    EXPECT_EQ(c.Call(HandleOf(*session)), c.Expected);
    // The script has no QUIT, so the connection is closed directly, and before Finish, because the
    // last step waits for the close.
    session->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
  EXPECT_FALSE(ErrorLogExists());
}

// Ports use their low 16 bits; a null text is an empty one.
TEST_F(CommandExports, LoginUsesLow16BitsAndNullAsEmpty) {
  ScriptedServer server;
  server.Logon("alice", "").ExpectClose();
  auto session = ftptest::MakeTestSession();
  // Adding 0x10000 leaves the low 16 bits alone: port 2121 would be passed as 67657, and 67657 -
  // 65536 is 2121 again.
  EXPECT_TRUE(login(HandleOf(*session), "127.0.0.1", server.Port() + 0x10000, "alice", nullptr));
  EXPECT_EQ(session->LogonSettings().FirewallType, 0);
  EXPECT_EQ(session->LogonSettings().Account, "");
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(CommandExports, LoginExWalksTheSchemeAndKeepsEverySetting) {
  ScriptedServer server;
  // With scheme 8 the USER line joins user, firewall user and server address, and PASS joins the
  // two passwords. The null firewall user and password count as empty, which leaves "alice@@" and
  // "pw@". The null account is still sent, as "ACCT ", when the server asks with 332.
  server.Greet()
      .Expect("USER alice@@127.0.0.2:2121")
      .Reply("331 Password")
      .Expect("PASS pw@")
      .Reply("332 Account")
      .Expect("ACCT ")
      .Reply("230 Logged on")
      .Expect("PWD")
      .Reply("257 \"/\"")
      .Expect("CWD /")
      .Reply("250 OK")
      .ExpectClose();
  auto session = ftptest::MakeTestSession();
  EXPECT_TRUE(loginEx(HandleOf(*session), "127.0.0.2", 2121 + 0x10000, "alice", "pw", nullptr,
                      "127.0.0.1", server.Port() + 0x30000, nullptr, nullptr, 8));
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();

  // A second logon with every field set: the session keeps them all for
  // the worker sessions of background transfers.
  ScriptedServer second;
  // Scheme 2 logs on to the firewall first and names the server in a second USER line, without the
  // port when it is 21. The 230 to that line ends the logon, so neither "pw" nor "acct" is sent,
  // yet both must be among the kept settings.
  second.Greet()
      .Expect("USER fwu")
      .Reply("331 Password")
      .Expect("PASS fwp")
      .Reply("230 Through")
      .Expect("USER alice@127.0.0.2")
      .Reply("230 Logged on")
      .Expect("PWD")
      .Reply("257 \"/\"")
      .Expect("CWD /")
      .Reply("250 OK")
      .ExpectClose();
  // Runs on the session of the first logon, so the new settings must also replace the old ones,
  // such as port 2121 by 21 and scheme 8 by 2.
  EXPECT_TRUE(loginEx(HandleOf(*session), "127.0.0.2", 21, "alice", "pw", "acct", "127.0.0.1",
                      second.Port(), "fwu", "fwp", 2));
  const nsFTP::CLogonSettings& kept = session->LogonSettings();
  EXPECT_EQ(kept.Host, "127.0.0.2");
  EXPECT_EQ(kept.Port, 21);
  EXPECT_EQ(kept.User, "alice");
  EXPECT_EQ(kept.Password, "pw");
  EXPECT_EQ(kept.Account, "acct");
  EXPECT_EQ(kept.FirewallHost, "127.0.0.1");
  EXPECT_EQ(kept.FirewallPort, second.Port());
  EXPECT_EQ(kept.FirewallUser, "fwu");
  EXPECT_EQ(kept.FirewallPassword, "fwp");
  EXPECT_EQ(kept.FirewallType, 2);
  session->CloseControlConnection();
  EXPECT_TRUE(second.Finish()) << second.Report();
  EXPECT_FALSE(ErrorLogExists());
}

TEST_F(CommandExports, LoginExUnknownSchemeSendsNothing) {
  ScriptedServer server;
  auto session = ftptest::MakeTestSession();
  // One number above the 8 used earlier and one below zero. Both addresses point at the server, so
  // a session that tried either would be counted in Connections.
  for (std::int32_t type : {9, -1}) {
    EXPECT_FALSE(loginEx(HandleOf(*session), "127.0.0.1", server.Port(), "u", "p", "", "127.0.0.1",
                         server.Port(), "", "", type));
  }
  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.Connections(), 0u);
  EXPECT_FALSE(ErrorLogExists());
}

TEST_F(CommandExports, ThrowingCallLogsTheExportsName) {
  for (const NamedExport& e : EveryExport(21)) {
    SCOPED_TRACE(e.Name);
    // The handle only borrows this local session, and the temporary handle is gone before the
    // session is destroyed at the end of the pass.
    nsFTP::CFTPClient session(std::make_unique<ftptest::ThrowingSocket>(), std::chrono::seconds(1),
                              2048);
    EXPECT_FALSE(e.Call(HandleOf(session)));
    // The whole file must equal one name although every export writes to it in turn, so each entry
    // has to replace the one before.
    EXPECT_EQ(ErrorLog(), e.Name);
  }
}

}  // namespace
