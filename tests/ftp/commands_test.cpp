// The one-line commands: their exact lines, the mapping of reply classes,
// RNFR/RNTO, refusal of lines that would split, and real servers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ftp/FTPClient.h"
#include "support/EachRealServer.h"
#include "support/RecordingObserver.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::ScriptedServer;
using nsFTP::Accepted;
using nsFTP::CFTPClient;
using nsFTP::CommandResult;
using nsFTP::Failed;
using nsFTP::Refused;
using Operation = std::function<CommandResult(CFTPClient&)>;

// One row per command: Run is called on a logged-on session, Line is what the server must receive,
// Reply is its scripted answer and Expected is the mapped result. Line and Reply are written
// without CR LF.
struct LineCase {
  const char* Name;
  Operation Run;
  // Compared blank for blank, so a path is neither trimmed nor dropped: " x " gives "RMD" followed
  // by two blanks, x and one more blank, and an empty path still leaves the blank after the verb,
  // as in "CWD ".
  std::string Line;
  std::string Reply;
  // Follows the first digit of the reply: 2xx is Accepted, 4xx and 5xx are Refused, and 1xx or 3xx
  // are Failed because these commands have no use for them. So 226 is Accepted, 426 and 502 are
  // Refused, 150 and 350 are Failed.
  CommandResult Expected;
};

TEST(Commands, SendTheirLineAndMapTheReplyClass) {
  // An empty path is sent on and left to the server to judge: in these rows MKD with no name is
  // answered 257 and counts as Accepted, while CWD with no name is answered 550 and counts as
  // Refused.
  const std::vector<LineCase> cases = {
      {"abort", [](CFTPClient& c) { return c.Abort(); }, "ABOR", "226 Aborted", Accepted},
      {"abort refused", [](CFTPClient& c) { return c.Abort(); }, "ABOR", "426 Closed", Refused},
      {"cdup", [](CFTPClient& c) { return c.ChangeToParentDirectory(); }, "CDUP", "200 OK",
       Accepted},
      {"cwd", [](CFTPClient& c) { return c.ChangeWorkingDirectory("a dir/b"); }, "CWD a dir/b",
       "250 OK", Accepted},
      {"cwd empty", [](CFTPClient& c) { return c.ChangeWorkingDirectory(""); }, "CWD ", "550 No",
       Refused},
      {"mkd empty", [](CFTPClient& c) { return c.MakeDirectory(""); }, "MKD ", "257 \"/\" created",
       Accepted},
      {"mkd 1xx", [](CFTPClient& c) { return c.MakeDirectory("d"); }, "MKD d", "150 Odd", Failed},
      {"rmd empty", [](CFTPClient& c) { return c.RemoveDir(""); }, "RMD ", "250 Removed", Accepted},
      {"rmd 4xx", [](CFTPClient& c) { return c.RemoveDir(" x "); }, "RMD  x ", "450 Busy", Refused},
      {"dele empty", [](CFTPClient& c) { return c.Delete(""); }, "DELE ", "250 Deleted", Accepted},
      {"dele 3xx", [](CFTPClient& c) { return c.Delete("f"); }, "DELE f", "350 Odd", Failed},
      {"noop", [](CFTPClient& c) { return c.Noop(); }, "NOOP", "200 OK", Accepted},
      {"noop 5xx", [](CFTPClient& c) { return c.Noop(); }, "NOOP", "502 Not here", Refused},
  };
  // A fresh server and session for each row keep an unread reply or a dropped connection in one
  // row from changing the result of the next.
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server;
    // The script has to be complete before LoggedOnTo runs, since logging on already plays its
    // first part. It holds no QUIT: after the one command the next thing the server accepts is the
    // end of the connection.
    server.Logon().Expect(c.Line).Reply(c.Reply).ExpectClose();
    auto session = ftptest::LoggedOnTo(server);
    EXPECT_EQ(c.Run(*session), c.Expected);
    // Closed by hand while the session still exists, because a session destroyed while connected
    // sends QUIT, which this script does not expect. The close also has to come before Finish, as
    // it is what ExpectClose waits for.
    session->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

TEST(Commands, RenameSendsRntoOnlyAfter3xx) {
  struct Case {
    std::string FirstReply;
    std::string SecondReply;  // empty: RNTO must not be sent
    CommandResult Expected;
  };
  // A 3xx reply means "go on" after RNFR but is Failed after RNTO, as the row with 350 twice
  // shows. A 250 to RNFR is Failed too, although 2xx is success for the single commands: the
  // rename was never carried out.
  const std::vector<Case> cases = {
      {"350 Ready", "250 Renamed", Accepted},
      {"350 Ready", "553 Not allowed", Refused},
      {"350 Ready", "350 Odd", Failed},
      {"550 No such file", "", Refused},
      {"250 Odd", "", Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FirstReply + " / " + c.SecondReply);
    ScriptedServer server;
    server.Logon().Expect("RNFR old name").Reply(c.FirstReply);
    // With no second reply the script goes from RNFR straight to the close, so an RNTO sent after
    // 550 or 250 would arrive where the end of the connection is expected and make Finish fail.
    if (!c.SecondReply.empty()) server.Expect("RNTO new name").Reply(c.SecondReply);
    server.ExpectClose();
    auto session = ftptest::LoggedOnTo(server);
    EXPECT_EQ(session->Rename("old name", "new name"), c.Expected);
    session->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

// The arguments are harmless on purpose: no CR, LF or NUL, so that a Failed result in the test
// below comes from the missing connection and not from the check of the path.
const std::vector<std::pair<const char*, Operation>> kEveryCommand = {
    {"Abort", [](CFTPClient& c) { return c.Abort(); }},
    {"ChangeToParentDirectory", [](CFTPClient& c) { return c.ChangeToParentDirectory(); }},
    {"ChangeWorkingDirectory", [](CFTPClient& c) { return c.ChangeWorkingDirectory("d"); }},
    {"MakeDirectory", [](CFTPClient& c) { return c.MakeDirectory("d"); }},
    {"RemoveDir", [](CFTPClient& c) { return c.RemoveDir("d"); }},
    {"Delete", [](CFTPClient& c) { return c.Delete("f"); }},
    {"Noop", [](CFTPClient& c) { return c.Noop(); }},
    {"Rename", [](CFTPClient& c) { return c.Rename("a", "b"); }},
};

// No server is set up at all. The empty event list shows that the check for a connection comes
// before observers are told of a command, and that being unconnected is reported through the
// result alone.
TEST(Commands, NotConnectedFailsWithoutACommand) {
  // Declared before the session, so that it is destroyed after it: locals go in reverse order, and
  // the session is handed this object's address.
  ftptest::RecordingObserver observer;
  auto session = ftptest::MakeTestSession();
  session->Observers().Attach(&observer);
  for (const auto& [name, run] : kEveryCommand) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run(*session), Failed);
  }
  EXPECT_TRUE(observer.Events().empty());
}

TEST(Commands, LostConnectionOrMissingReplyFails) {
  {
    ScriptedServer server;
    // The server takes the NOOP and hangs up without a reply, so the command was sent but its
    // outcome is unknown: that is Failed, not Refused, which needs a 4xx or 5xx.
    server.Logon().Expect("NOOP").Close();
    auto session = ftptest::LoggedOnTo(server);
    EXPECT_EQ(session->Noop(), Failed);
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
  // No reply within the time-out: Failed, and the connection stays open.
  ScriptedServer server;
  server.Logon().Expect("CDUP").ExpectClose();
  // Built by hand instead of through LoggedOnTo to get a short time-out: the missing reply to CDUP
  // then costs about 50 ms of waiting.
  auto session = ftptest::MakeTestSession(std::chrono::milliseconds(50));
  nsFTP::CLogonSettings settings;
  settings.Host = ScriptedServer::Host();
  settings.Port = server.Port();
  ASSERT_TRUE(session->Login(settings));
  EXPECT_EQ(session->ChangeToParentDirectory(), Failed);
  // A late reply is not a lost connection. The caller gets Failed in both halves of this test and
  // has to ask IsConnected to tell them apart.
  EXPECT_TRUE(session->IsConnected());
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// A path holding CR or LF would smuggle a second command onto the control
// connection: nothing at all is sent, and the connection goes on serving.
TEST(Commands, PathWithLineBreakSendsNothing) {
  // Both names of a rename are checked before RNFR goes out: in "rename to" the first name is
  // fine, yet no RNFR may reach the server. The NUL row passes the length 3, as a string built
  // from the bare literal would stop at the NUL and hold just "a".
  const std::vector<std::pair<const char*, Operation>> cases = {
      {"cwd", [](CFTPClient& c) { return c.ChangeWorkingDirectory("a\r\nDELE x"); }},
      {"mkd", [](CFTPClient& c) { return c.MakeDirectory("a\nDELE x"); }},
      {"rmd", [](CFTPClient& c) { return c.RemoveDir("a\rDELE x"); }},
      {"dele", [](CFTPClient& c) { return c.Delete("a\r\nRMD x"); }},
      {"rename from", [](CFTPClient& c) { return c.Rename("a\r\nDELE x", "b"); }},
      {"rename to", [](CFTPClient& c) { return c.Rename("a", "b\r\nDELE x"); }},
      {"nul", [](CFTPClient& c) { return c.Delete(std::string("a\0b", 3)); }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    ScriptedServer server;
    // The NOOP is the first line allowed after the logon, so any part of a refused command that
    // leaked out would be met here and break the script.
    server.Logon().Expect("NOOP").Reply("200 OK").ExpectClose();
    auto session = ftptest::LoggedOnTo(server);
    EXPECT_EQ(run(*session), Failed);
    EXPECT_EQ(session->Noop(), Accepted);
    session->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

TEST(CommandsRealServers, DirectoryAndFileCommands) {
  // The steps build on each other within one server: "made" is created, entered, left, renamed and
  // removed. A failed ASSERT returns from this lambda only, ending the steps for that server.
  ftptest::ForEachRealServer([](ftptest::RealServer& real) {
    auto session = ftptest::MakeTestSession();
    ASSERT_TRUE(session->Login({real.Host(), real.Port(), real.User(), real.Password(), ""}));

    EXPECT_EQ(session->Noop(), Accepted);
    EXPECT_EQ(session->MakeDirectory("made"), Accepted);
    EXPECT_EQ(session->ChangeWorkingDirectory("made"), Accepted);
    EXPECT_EQ(session->ChangeToParentDirectory(), Accepted);
    EXPECT_EQ(session->Rename("made", "renamed"), Accepted);
    // Refused under the old name shows that the rename moved the directory rather than just being
    // answered with success.
    EXPECT_EQ(session->ChangeWorkingDirectory("made"), Refused);
    EXPECT_EQ(session->RemoveDir("renamed"), Accepted);
    EXPECT_EQ(session->Rename("missing", "other"), Refused);
    EXPECT_EQ(session->Delete("missing"), Refused);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before DELE is sent. Writing under Root works because the session has come back to its
    // starting directory by then.
    std::ofstream(real.Root() + "/gone.txt") << "bytes";
    EXPECT_EQ(session->Delete("gone.txt"), Accepted);
    // Looks at the disk as well, so that a 2xx reply without a deletion does not pass.
    EXPECT_FALSE(std::filesystem::exists(real.Root() + "/gone.txt"));
    // With no transfer running, servers answer ABOR 225 or 226 (or refuse
    // it): never a class the export counts as failure.
    EXPECT_NE(session->Abort(), Failed);
    EXPECT_EQ(session->Logout(), Accepted);
  });
}

}  // namespace
