// Logging on: every scheme walked along its 2xx and 3xx branches against the
// scripted server, the greeting and refusal rules, and logons to real servers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/FTPClient.h"
#include "support/EachRealServer.h"
#include "support/RecordingObserver.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::RecordingObserver;
using ftptest::ScriptedServer;
using nsFTP::CLogonSettings;

// One turn of the scripted exchange: the line the client must send and the code the server answers
// with. The walk test sends the code with a fixed text after it, so 331 goes out as "331 step",
// and only the code can steer the client.
struct Step {
  std::string Line;  // "{S}" stands for the server text
  int Code;
};

// LogonFailed and Stopped both make Login return false and close the connection; they differ only
// in the error report. A 2xx or 3xx reply that leaves the scheme no way on is LogonFailed, such as
// 332 to ACCT, while 530 to PASS is Stopped.
enum class End {
  LoggedOn,     // the row says done: CWD / follows and is accepted
  LogonFailed,  // the row says fail: "Logon failed." is reported
  Stopped,      // a reply outside 2xx/3xx ends the walk, nothing reported
};

// One path through a scheme. Type goes into FirewallType unchanged, and Steps stand in the order
// the lines must arrive. Name becomes part of the test's name, so it may hold only letters, digits
// and underscores and must not occur twice within a type.
struct Walk {
  const char* Name;
  std::int32_t Type;
  std::vector<Step> Steps;
  End Ending;
};

// User alice/pw, account acct, firewall user fwu/fwp.
// clang-format off
const std::vector<Walk> kWalks = {
    {"DirectUser230", 0, {{"USER alice", 230}}, End::LoggedOn},
    {"DirectPass230", 0, {{"USER alice", 331}, {"PASS pw", 230}}, End::LoggedOn},
    {"DirectAcct230", 0, {{"USER alice", 331}, {"PASS pw", 332}, {"ACCT acct", 230}}, End::LoggedOn},
    {"DirectAcct332", 0, {{"USER alice", 331}, {"PASS pw", 332}, {"ACCT acct", 332}}, End::LogonFailed},
    {"DirectPass530", 0, {{"USER alice", 331}, {"PASS pw", 530}}, End::Stopped},
    {"DirectUser150", 0, {{"USER alice", 150}}, End::Stopped},

    {"SiteAfterFirewallUser", 1, {{"USER fwu", 230}, {"SITE {S}", 230}}, End::LogonFailed},
    {"SiteAfterFirewallPass", 1, {{"USER fwu", 331}, {"PASS fwp", 230}, {"SITE {S}", 331}, {"USER alice", 230}}, End::LoggedOn},
    {"SiteFirewallPass331", 1, {{"USER fwu", 331}, {"PASS fwp", 331}}, End::LogonFailed},
    {"SitePass230", 1, {{"USER fwu", 230}, {"SITE {S}", 331}, {"USER alice", 331}, {"PASS pw", 230}}, End::LoggedOn},
    {"SiteAcct230", 1, {{"USER fwu", 230}, {"SITE {S}", 331}, {"USER alice", 331}, {"PASS pw", 332}, {"ACCT acct", 230}}, End::LoggedOn},
    {"SiteAcct332", 1, {{"USER fwu", 230}, {"SITE {S}", 331}, {"USER alice", 331}, {"PASS pw", 332}, {"ACCT acct", 332}}, End::LogonFailed},
    {"SiteRefused", 1, {{"USER fwu", 230}, {"SITE {S}", 500}}, End::Stopped},

    {"UserAtServer230", 2, {{"USER fwu", 230}, {"USER alice@{S}", 230}}, End::LoggedOn},
    {"UserAtServerPass230", 2, {{"USER fwu", 331}, {"PASS fwp", 230}, {"USER alice@{S}", 331}, {"PASS pw", 230}}, End::LoggedOn},
    {"UserAtServerFirewallPass331", 2, {{"USER fwu", 331}, {"PASS fwp", 331}}, End::LogonFailed},
    {"UserAtServerAcct230", 2, {{"USER fwu", 230}, {"USER alice@{S}", 331}, {"PASS pw", 332}, {"ACCT acct", 230}}, End::LoggedOn},
    {"UserAtServerAcct332", 2, {{"USER fwu", 230}, {"USER alice@{S}", 331}, {"PASS pw", 332}, {"ACCT acct", 332}}, End::LogonFailed},

    {"Open220", 3, {{"OPEN {S}", 220}, {"USER alice", 230}}, End::LoggedOn},
    {"Open331", 3, {{"OPEN {S}", 331}, {"USER alice", 331}, {"PASS pw", 230}}, End::LoggedOn},
    {"OpenAcct230", 3, {{"OPEN {S}", 220}, {"USER alice", 331}, {"PASS pw", 332}, {"ACCT acct", 230}}, End::LoggedOn},
    {"OpenAcct332", 3, {{"OPEN {S}", 220}, {"USER alice", 331}, {"PASS pw", 332}, {"ACCT acct", 332}}, End::LogonFailed},
    {"OpenRefused", 3, {{"OPEN {S}", 421}}, End::Stopped},

    {"FirewallThenUser230", 4, {{"USER fwu", 230}, {"USER alice", 230}}, End::LoggedOn},
    {"FirewallPassThenPass230", 4, {{"USER fwu", 331}, {"PASS fwp", 230}, {"USER alice", 331}, {"PASS pw", 230}}, End::LoggedOn},
    {"FirewallPass331", 4, {{"USER fwu", 331}, {"PASS fwp", 331}}, End::LogonFailed},
    {"FirewallThenAcct230", 4, {{"USER fwu", 230}, {"USER alice", 331}, {"PASS pw", 332}, {"ACCT acct", 230}}, End::LoggedOn},
    {"FirewallThenAcct332", 4, {{"USER fwu", 230}, {"USER alice", 331}, {"PASS pw", 332}, {"ACCT acct", 332}}, End::LogonFailed},

    {"ProxyUser230", 5, {{"USER alice@{S}", 230}}, End::LoggedOn},
    {"ProxyPass230", 5, {{"USER alice@{S}", 331}, {"PASS pw", 230}}, End::LoggedOn},
    {"ProxyAcct230", 5, {{"USER alice@{S}", 331}, {"PASS pw", 332}, {"ACCT acct", 230}}, End::LoggedOn},
    {"ProxyAcct332", 5, {{"USER alice@{S}", 331}, {"PASS pw", 332}, {"ACCT acct", 332}}, End::LogonFailed},

    {"FirewallUserAtServer230", 6, {{"USER fwu@{S}", 230}, {"USER alice", 230}}, End::LoggedOn},
    {"FirewallUserAtServerPass230", 6, {{"USER fwu@{S}", 331}, {"PASS fwp", 230}, {"USER alice", 331}, {"PASS pw", 230}}, End::LoggedOn},
    {"FirewallUserAtServerPass331", 6, {{"USER fwu@{S}", 331}, {"PASS fwp", 331}}, End::LogonFailed},
    {"FirewallUserAtServerAcct230", 6, {{"USER fwu@{S}", 230}, {"USER alice", 331}, {"PASS pw", 332}, {"ACCT acct", 230}}, End::LoggedOn},
    {"FirewallUserAtServerAcct332", 6, {{"USER fwu@{S}", 230}, {"USER alice", 331}, {"PASS pw", 332}, {"ACCT acct", 332}}, End::LogonFailed},

    {"UserAtServerFirewallUser230", 7, {{"USER alice@{S} fwu", 230}}, End::LogonFailed},
    {"UserAtServerFirewallUserPass230", 7, {{"USER alice@{S} fwu", 331}, {"PASS pw", 230}}, End::LoggedOn},
    {"UserAtServerFirewallUserAcct230", 7, {{"USER alice@{S} fwu", 331}, {"PASS pw", 332}, {"ACCT acct", 230}}, End::LoggedOn},
    {"UserAtServerFirewallUserAcct332", 7, {{"USER alice@{S} fwu", 331}, {"PASS pw", 332}, {"ACCT acct", 332}}, End::LogonFailed},

    {"UserAtFirewallUserAtServer230", 8, {{"USER alice@fwu@{S}", 230}}, End::LoggedOn},
    {"BothPasswords230", 8, {{"USER alice@fwu@{S}", 331}, {"PASS pw@fwp", 230}}, End::LoggedOn},
    {"BothPasswordsAcct230", 8, {{"USER alice@fwu@{S}", 331}, {"PASS pw@fwp", 332}, {"ACCT acct", 230}}, End::LoggedOn},
    {"BothPasswordsAcct332", 8, {{"USER alice@fwu@{S}", 331}, {"PASS pw@fwp", 332}, {"ACCT acct", 332}}, End::LogonFailed},
};
// clang-format on

// The server's own port: 21 leaves it out of the server text, any other
// port is written after a colon.
struct WalkCase {
  Walk W;
  std::uint16_t ServerPort;
};

// Turns each row into one case or two: ProxyUser230, of type 5, runs with server port 21 and again
// with 2121, so both spellings of the server text are checked.
std::vector<WalkCase> AllWalkCases() {
  std::vector<WalkCase> cases;
  for (const Walk& w : kWalks) {
    // For type 0 this 21 never reaches the client, because WalkSettings overwrites Port with the
    // listening port.
    cases.push_back({w, 21});
    // A direct logon has no server text; one run is enough.
    if (w.Type != 0) cases.push_back({w, 2121});
  }
  return cases;
}

std::string Substitute(std::string line, const std::string& server) {
  const std::string mark = "{S}";
  if (auto at = line.find(mark); at != std::string::npos) line.replace(at, mark.size(), server);
  return line;
}

// A direct logon goes to Host:Port, any other scheme to the firewall; the
// other address is 127.0.0.2, where nothing listens, so a logon that goes
// to the wrong place cannot get through.
CLogonSettings WalkSettings(std::int32_t type, std::uint16_t server_port,
                            std::uint16_t listening_port) {
  CLogonSettings s("127.0.0.2", server_port, "alice", "pw", "acct");
  s.FirewallHost = ScriptedServer::Host();
  s.FirewallPort = listening_port;
  s.FirewallUser = "fwu";
  s.FirewallPassword = "fwp";
  s.FirewallType = type;
  if (type == 0) {
    s.Host = ScriptedServer::Host();
    s.Port = listening_port;
    s.FirewallHost = "127.0.0.2";
  }
  return s;
}

// Message, source and number must all match. A report with the same text but another number counts
// as none, so if the client's number changes, the rows ending in LogonFailed break while those
// expecting no report still pass.
bool ReportedLogonFailed(const RecordingObserver& observer) {
  for (const auto& e : observer.Errors()) {
    if (e.Message == "Logon failed." && e.Source == "FTPClient" && e.Line == 496) return true;
  }
  return false;
}

class LogonWalk : public ::testing::TestWithParam<WalkCase> {};

// Plays one row from both ends: the script answers as the row says, Login runs against it, and
// then the result, the error report, the connection state and the full list of commands are
// compared with the row's ending.
TEST_P(LogonWalk, SendsTheRowsLinesAndEndsAsTheRowSays) {
  const Walk& w = GetParam().W;
  const std::uint16_t server_port = GetParam().ServerPort;
  const std::string server_text =
      server_port == 21 ? "127.0.0.2" : "127.0.0.2:" + std::to_string(server_port);

  ScriptedServer server;
  server.Greet();
  std::vector<std::string> expected;
  // The same substituted text feeds the script and the expected list, so the two cannot drift
  // apart.
  for (const Step& step : w.Steps) {
    expected.push_back(Substitute(step.Line, server_text));
    server.Expect(expected.back()).Reply(std::to_string(step.Code) + " step");
  }
  // Only a completed logon goes on to PWD and CWD. In the other endings the row's last line must
  // also be the last command, so a client that carried on would fail the comparison of Commands()
  // below.
  if (w.Ending == End::LoggedOn) {
    expected.push_back("PWD");
    server.Expect("PWD").Reply("257 \"/\" is the current directory");
    expected.push_back("CWD /");
    server.Expect("CWD /").Reply("250 Directory changed");
  }
  // Expected for every ending: after a failure Login itself closes, after a success the explicit
  // CloseControlConnection does.
  server.ExpectClose();

  // Declared before the session so that it is destroyed after it, since the session is handed a
  // pointer to it. It is attached before Login so that no report is missed.
  RecordingObserver observer;
  auto session = ftptest::MakeTestSession();
  session->Observers().Attach(&observer);
  EXPECT_EQ(session->Login(WalkSettings(w.Type, server_port, server.Port())),
            w.Ending == End::LoggedOn);
  // This check tells LogonFailed from Stopped, as Login returns false for both.
  EXPECT_EQ(ReportedLogonFailed(observer), w.Ending == End::LogonFailed);
  // A logon that fails in any way closes the connection at once.
  EXPECT_EQ(session->IsConnected(), w.Ending == End::LoggedOn);
  session->CloseControlConnection();

  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.Commands(), expected);
  // A client that dialled again after a refusal would show up here as a second connection.
  EXPECT_EQ(server.Connections(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryScheme, LogonWalk, ::testing::ValuesIn(AllWalkCases()),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           // Gives names such as Type5_ProxyUser230 and
                           // Type5_ProxyUser230_Port2121. The suffix keeps the two runs of a row
                           // apart, as GoogleTest demands unique names within a suite.
                           return "Type" + std::to_string(info.param.W.Type) + "_" +
                                  info.param.W.Name +
                                  (info.param.ServerPort == 21 ? "" : "_Port2121");
                         });

// Only the host and port are filled in, so the user name on the wire comes from the defaults of
// CLogonSettings. Logon() called without arguments scripts the whole exchange, from the greeting
// to the accepted CWD.
TEST(Logon, DefaultSettingsLogOnAnonymouslyAndAreKept) {
  ScriptedServer server;
  server.Logon().ExpectClose();
  auto session = ftptest::MakeTestSession();
  CLogonSettings settings;
  settings.Host = ScriptedServer::Host();
  settings.Port = server.Port();
  EXPECT_TRUE(session->Login(settings));
  EXPECT_EQ(session->LogonSettings().User, "anonymous");
  EXPECT_EQ(session->LogonSettings().Port, server.Port());
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.Commands(),
            (std::vector<std::string>{"USER anonymous", "PASS ", "PWD", "CWD /"}));
}

// The home folder comes from the PWD between the logon and the change to
// "/"; no answer to it ever fails the logon.
TEST(Logon, HomeFolderComesFromThePwdReply) {
  struct Case {
    const char* reply;
    const char* home;
  };
  // A folder is taken only from a 257 reply with a closed pair of quotes, and a doubled quote
  // inside stands for one: "/odd ""quoted"" name" gives /odd "quoted" name. The 250 row shows that
  // a quoted path under another code is not used.
  for (const Case& c : {
           Case{"257 \"/home/alice\" is the current directory", "/home/alice"},
           Case{"257 \"/odd \"\"quoted\"\" name\" is current", "/odd \"quoted\" name"},
           Case{"257 \"/\"", "/"},
           Case{"550 PWD not allowed", ""},
           Case{"257 no quotes here", ""},
           Case{"257 \"/never closed", ""},
           Case{"200 what", ""},
           Case{"250 \"/any 2xx\" is not 257", ""},
           Case{"257 \"\" is empty", ""},
           // No command could carry a CR back to the server.
           Case{"257 \"/a\rb\" holds a CR", ""},
       }) {
    SCOPED_TRACE(c.reply);
    ScriptedServer server;
    // CWD / is scripted after every PWD reply, even the 550, so a client that gave up at that
    // point would leave the script unfinished.
    server.Greet()
        .Expect("USER u")
        .Reply("331 Password")
        .Expect("PASS p")
        .Reply("230 Logged on")
        .Expect("PWD")
        .Reply(c.reply)
        .Expect("CWD /")
        .Reply("250 OK")
        .ExpectClose();
    auto session = ftptest::MakeTestSession();
    // The braces give host, port, user, password and account in that order. The firewall fields
    // keep their defaults, and the exchange is that of a direct logon.
    EXPECT_TRUE(session->Login({ScriptedServer::Host(), server.Port(), "u", "p", ""}));
    EXPECT_EQ(session->HomeDirectory(), c.home);
    session->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

// Even 120, a preliminary reply, is not waited out: the client closes without sending a line. Like
// End::Stopped, this makes Login return false with no "Logon failed." report.
TEST(Logon, GreetingOtherThan2xxEndsBeforeUser) {
  for (const char* greeting : {"120 Wait a moment", "421 Too many users"}) {
    SCOPED_TRACE(greeting);
    ScriptedServer server;
    server.Greet(greeting).ExpectClose();
    RecordingObserver observer;
    auto session = ftptest::MakeTestSession();
    session->Observers().Attach(&observer);
    EXPECT_FALSE(session->Login({ScriptedServer::Host(), server.Port(), "u", "p", ""}));
    EXPECT_FALSE(ReportedLogonFailed(observer));
    session->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
    EXPECT_TRUE(server.Commands().empty());
  }
}

TEST(Logon, ClosedGreetingOrUnreachableServerGivesFalse) {
  {
    ScriptedServer server;
    // No greeting is scripted before the close, so the session gets no reply code to judge and
    // Login must still return false.
    server.Close();
    auto session = ftptest::MakeTestSession();
    EXPECT_FALSE(session->Login({ScriptedServer::Host(), server.Port(), "u", "p", ""}));
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
  // The scripted server listens on 127.0.0.1 only.
  ScriptedServer server;
  RecordingObserver observer;
  auto session = ftptest::MakeTestSession();
  session->Observers().Attach(&observer);
  EXPECT_FALSE(session->Login({"127.0.0.2", server.Port(), "u", "p", ""}));
  EXPECT_FALSE(session->IsConnected());
  // An ASSERT, because the next line indexes the first error and must not run on an empty list.
  ASSERT_EQ(observer.Errors().size(), 1u);
  EXPECT_EQ(observer.Errors()[0].Line, 324);
}

// The 230 to USER makes PASS needless, so the logon proper has succeeded when CWD is refused.
// Unlike a refused PWD, this fails Login, which closes the connection itself: the test never calls
// CloseControlConnection.
TEST(Logon, CwdRefusedAfterLogonFailsTheLogonAndCloses) {
  ScriptedServer server;
  server.Greet()
      .Expect("USER u")
      .Reply("230 Logged on")
      .Expect("PWD")
      .Reply("257 \"/\"")
      .Expect("CWD /")
      .Reply("550 No such directory")
      .ExpectClose();
  auto session = ftptest::MakeTestSession();
  EXPECT_FALSE(session->Login({ScriptedServer::Host(), server.Port(), "u", "p", ""}));
  EXPECT_FALSE(session->IsConnected());
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// The second Login must send QUIT, get its reply and close before it dials again. The script holds
// both connections in that order, and Commands(0) lists the lines of the first one.
TEST(Logon, SecondLoginQuitsTheFirstConnection) {
  ScriptedServer server;
  server.Logon("u", "p")
      .Expect("QUIT")
      .Reply("221 Bye")
      .ExpectClose()
      .NextConnection()
      .Logon("v", "q")
      .ExpectClose();
  auto session = ftptest::MakeTestSession();
  EXPECT_TRUE(session->Login({ScriptedServer::Host(), server.Port(), "u", "p", ""}));
  EXPECT_TRUE(session->Login({ScriptedServer::Host(), server.Port(), "v", "q", ""}));
  EXPECT_EQ(session->LogonSettings().User, "v");
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.Connections(), 2u);
  EXPECT_EQ(server.Commands(0).back(), "QUIT");
}

// Settings that cannot be used are refused before the open connection is
// touched: no QUIT, no new connection, no logon line; the old connection
// goes on serving.
TEST(Logon, UnusableSettingsSendNothingAndKeepTheConnection) {
  // ReportsLogonFailed separates two kinds of refusal: an unknown scheme is reported as "Logon
  // failed.", a line break in a field is not.
  struct Case {
    const char* Name;
    CLogonSettings Settings;
    bool ReportsLogonFailed;
  };
  // Starts from settings that are usable and applies one change, so a refusal can only be due to
  // that change.
  auto with = [](auto change) {
    CLogonSettings s(ScriptedServer::Host(), 21, "alice", "pw", "acct");
    s.FirewallHost = ScriptedServer::Host();
    change(s);
    return s;
  };
  // The types -1 and 9 lie just outside the range 0 to 8 that kWalks covers. CR and LF are tried
  // together and singly, since either could end a command early and turn the rest, such as DELE x,
  // into a command of its own.
  const std::vector<Case> cases = {
      {"type -1", with([](CLogonSettings& s) { s.FirewallType = -1; }), true},
      {"type 9", with([](CLogonSettings& s) { s.FirewallType = 9; }), true},
      {"CR LF in user", with([](CLogonSettings& s) { s.User = "alice\r\nDELE x"; }), false},
      {"LF in password", with([](CLogonSettings& s) { s.Password = "pw\nDELE x"; }), false},
      {"CR in firewall user", with([](CLogonSettings& s) {
         // Type 2 is set as well because its first line is USER with the firewall user; a direct
         // logon never sends that field.
         s.FirewallUser = "fwu\rDELE x";
         s.FirewallType = 2;
       }),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server;
    // NOOP comes straight after the first logon in the script, so any line sent by the refused
    // Login would arrive in its place.
    server.Logon().Expect("NOOP").Reply("200 OK").ExpectClose();
    RecordingObserver observer;
    auto session = ftptest::MakeTestSession();
    CLogonSettings first;
    first.Host = ScriptedServer::Host();
    first.Port = server.Port();
    ASSERT_TRUE(session->Login(first));
    // Attached only after the first logon, so that Commands() holds just what the refused Login
    // sends, which must be nothing.
    session->Observers().Attach(&observer);

    CLogonSettings bad = c.Settings;
    // Both ports point at the live server, so the port cannot be the reason for the refusal, and a
    // client that did dial would be counted in Connections().
    bad.Port = bad.FirewallPort = server.Port();
    EXPECT_FALSE(session->Login(bad));
    EXPECT_EQ(ReportedLogonFailed(observer), c.ReportsLogonFailed);
    EXPECT_TRUE(observer.Commands().empty());
    // Kept all the same, as every logon's settings are.
    EXPECT_EQ(session->LogonSettings().FirewallType, bad.FirewallType);
    EXPECT_EQ(session->LogonSettings().User, bad.User);

    // Shows that the old connection still works although LogonSettings() now returns the refused
    // settings.
    EXPECT_EQ(session->Noop(), nsFTP::Accepted);
    session->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
    EXPECT_EQ(server.Connections(), 1u);
  }
}

// Real servers word their replies differently, so only the last command, the first digit of its
// reply and the presence of a home folder are checked. A failed ASSERT leaves just the lambda,
// which ends the check of that one server.
TEST(LogonRealServers, DirectLogonLandsAtRoot) {
  ftptest::ForEachRealServer([](ftptest::RealServer& real) {
    RecordingObserver observer;
    auto session = ftptest::MakeTestSession();
    session->Observers().Attach(&observer);
    ASSERT_TRUE(session->Login({real.Host(), real.Port(), real.User(), real.Password(), ""}));
    ASSERT_FALSE(observer.Commands().empty());
    EXPECT_EQ(observer.Commands().back(), "CWD /");
    EXPECT_FALSE(session->HomeDirectory().empty()) << real.Name();
    ASSERT_FALSE(observer.Replies().empty());
    EXPECT_EQ(observer.Replies().back().Code[0], '2');
    // Logout also closes the connection, so no CloseControlConnection follows.
    EXPECT_EQ(session->Logout(), nsFTP::Accepted);
    EXPECT_FALSE(session->IsConnected());
  });
}

}  // namespace
