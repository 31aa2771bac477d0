// Sending command lines, opening and closing the control connection, QUIT.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/ClosedPort.h"
#include "support/RecordingObserver.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::RecordingObserver;
using ftptest::ScriptedServer;
using Lines = std::vector<std::string>;

// The script answers neither line, so SendCommand has to return once the line is sent, without
// waiting for a reply. Reading replies is a separate step, done with ReadReply.
TEST(SendCommand, SendsTheLineWithCrLfAndTellsObservers) {
  ScriptedServer server;
  server.Expect("NOOP").Expect("CWD /a b");
  auto session = ftptest::MakeTestSession(std::chrono::seconds(2));
  RecordingObserver observer;
  session->Observers().Attach(&observer);
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));
  EXPECT_TRUE(session->SendCommand("NOOP"));
  EXPECT_TRUE(session->SendCommand("CWD /a b"));
  EXPECT_TRUE(server.Finish()) << server.Report();
  // Observers get the bare line, in the order of sending and without the CR LF that goes onto the
  // connection.
  EXPECT_EQ(observer.Commands(), (Lines{"NOOP", "CWD /a b"}));
  session->CloseControlConnection();
}

// The result false is all the caller gets: neither a command event nor an error event is raised
// when there is no connection to send on.
TEST(SendCommand, NotConnectedSendsNothingAndTellsNobody) {
  auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
  RecordingObserver observer;
  session->Observers().Attach(&observer);
  EXPECT_FALSE(session->SendCommand("NOOP"));
  EXPECT_TRUE(observer.Events().empty());
}

// The parameter is a complete command line as a caller would pass it to SendCommand, so the check
// is tested beneath the path commands that build such lines.
class InjectedLine : public ::testing::TestWithParam<std::string> {};

TEST_P(InjectedLine, IsRefusedWithoutSendingAnything) {
  ScriptedServer server;
  // The first line the server sees must be the NOOP sent afterwards.
  server.Expect("NOOP");
  auto session = ftptest::MakeTestSession(std::chrono::seconds(2));
  RecordingObserver observer;
  session->Observers().Attach(&observer);
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));

  // The whole line is turned down, not cut at the break: no harmless first half such as "CWD a" is
  // sent either.
  EXPECT_FALSE(session->SendCommand(GetParam()));
  EXPECT_TRUE(observer.Events().empty());
  // Unlike a failed send, a refused line leaves the connection up, since no byte of it went out
  // and both sides still agree on where the next command starts.
  EXPECT_TRUE(session->IsConnected());
  EXPECT_TRUE(session->SendCommand("NOOP"));
  EXPECT_TRUE(server.Finish()) << server.Report();
  // The server's own record confirms it: the NOOP is the one command it saw, with nothing before
  // it.
  EXPECT_EQ(server.Commands(), (Lines{"NOOP"}));
  session->CloseControlConnection();
}

// A lone CR or a lone LF is enough for a refusal, and so is a line end at the very end: the caller
// must not add CR LF itself. The length 7 counts C, W, D, the blank, a, the NUL and b, and without
// it the string would end at the NUL.
INSTANTIATE_TEST_SUITE_P(SendCommand, InjectedLine,
                         ::testing::Values(std::string("CWD a\r\nDELE b"),
                                           std::string("CWD a\nDELE b"), std::string("CWD a\rb"),
                                           std::string("CWD a\0b", 7), std::string("CWD a\r\n")));

TEST(SendCommand, ObserversNeverSeeThePassword) {
  ScriptedServer server;
  // The server has to receive the true password, so the masking may touch only the copy given to
  // observers and never the line being sent.
  server.Expect("USER bob").Expect("PASS s3cr3t").Expect("PASS ").Expect("PASSIVE");
  auto session = ftptest::MakeTestSession(std::chrono::seconds(2));
  RecordingObserver observer;
  session->Observers().Attach(&observer);
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));
  for (const char* line : {"USER bob", "PASS s3cr3t", "PASS ", "PASSIVE"}) {
    EXPECT_TRUE(session->SendCommand(line));
  }
  EXPECT_TRUE(server.Finish()) << server.Report();
  // The mask has a fixed width, so it gives away neither the length of a password nor that one is
  // empty: "PASS " also shows four stars. The blank belongs to the match, which is why "PASSIVE"
  // passes unchanged.
  EXPECT_EQ(observer.Commands(), (Lines{"USER bob", "PASS ****", "PASS ****", "PASSIVE"}));
  session->CloseControlConnection();
}

TEST(SendCommand, PeerGoneReportsAndDropsTheConnection) {
  ScriptedServer server;
  // Closing is the whole script: the server accepts the connection and hangs up without reading
  // anything. Finish below is checked before the first send, so the peer has already gone by then.
  server.Close();
  auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
  RecordingObserver observer;
  session->Observers().Attach(&observer);
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));
  ASSERT_TRUE(server.Finish()) << server.Report();
  // The first sends may still be taken by the kernel; a later one fails (and
  // must not raise SIGPIPE, or this process would end here).
  bool sent = true;
  // At most 50 tries with 10 ms between them, so about half a second for the peer's close to turn
  // into a send error. The loop ends at the first failure, which keeps later calls on the dropped
  // connection out of the test.
  for (int i = 0; i < 50 && sent; ++i) {
    sent = session->SendCommand("NOOP");
    if (sent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(sent);
  EXPECT_FALSE(session->IsConnected());
  auto errors = observer.Errors();
  // One lost connection gives one error event, however many sends went through before it.
  ASSERT_EQ(errors.size(), 1u);
  // EPIPE, ECONNRESET or (Winsock) WSAECONNABORTED, in words.
  EXPECT_TRUE(errors[0].Message == "Send error: connection closed by the server" ||
              errors[0].Message == "Send error: connection reset by the server" ||
              errors[0].Message == "Send error: connection aborted")
      << errors[0].Message;
  // The wording depends on which error the system reports, but the kind is the same for all three,
  // so code that has to react to the loss can rely on the kind instead of the text.
  EXPECT_EQ(session->Diagnostics().Kind(), nsFTP::FailureKind::ClosedByServer);
  EXPECT_EQ(errors[0].Source, "FTPClient");
  EXPECT_EQ(errors[0].Line, 1151);
}

// One way for opening to fail. Message is the start of the expected error text, not necessarily
// all of it.
struct OpenFailure {
  const char* Name;
  std::string Host;
  bool Listening;  // false: a port nobody listens on
  std::string Message;
};

class OpenControlFailure : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenControlFailure, ReportsOnLine324AndStaysUnconnected) {
  const OpenFailure& c = GetParam();
  auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
  RecordingObserver observer;
  session->Observers().Attach(&observer);
  // Both cases use a closed port. For the empty host the port plays no part, because looking up
  // the name fails before there is an address to connect to.
  EXPECT_FALSE(session->OpenControlConnection(c.Host, ftptest::ClosedPort()));
  EXPECT_FALSE(session->IsConnected());
  auto errors = observer.Errors();
  ASSERT_EQ(errors.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a "starts with"
  // test: whatever follows the given text may differ between systems.
  EXPECT_EQ(errors[0].Message.rfind(c.Message, 0), 0u) << errors[0].Message;
  EXPECT_EQ(errors[0].Source, "FTPClient");
  EXPECT_EQ(errors[0].Line, 324);
}

constexpr const char* kRefusedText = "Connect error: connection refused";

INSTANTIATE_TEST_SUITE_P(Control, OpenControlFailure,
                         ::testing::Values(OpenFailure{"Refused", "127.0.0.1", false, kRefusedText},
                                           OpenFailure{"EmptyHost", "", false,
                                                       "GetHostByName error"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// One answer to QUIT, with the result Logout must give and the state it must leave behind.
struct LogoutCase {
  const char* Name;
  const char* Reply;  // null: the server never answers
  nsFTP::CommandResult Result;
  // Depends on whether a reply came, not on what it said: 221, 500 and 331 all end the connection,
  // and only silence leaves it open.
  bool StaysConnected;
};

class LogoutReplies : public ::testing::TestWithParam<LogoutCase> {};

TEST_P(LogoutReplies, MapTheReplyAndCloseWhenOneCame) {
  const LogoutCase& c = GetParam();
  ScriptedServer server;
  server.Expect("QUIT");
  // Without a reply the script ends at QUIT and the server stays silent, so Logout runs into the
  // time-out of 50 ms set below.
  if (c.Reply != nullptr) server.Reply(c.Reply);
  auto session = ftptest::MakeTestSession(std::chrono::milliseconds(50));
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));
  EXPECT_EQ(session->Logout(), c.Result);
  EXPECT_EQ(session->IsConnected(), c.StaysConnected);
  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.Commands(), (Lines{"QUIT"}));
  // Matters for the case without an answer, where the session is still connected: destroying it in
  // that state would send a second QUIT.
  session->CloseControlConnection();
}

INSTANTIATE_TEST_SUITE_P(Control, LogoutReplies,
                         ::testing::Values(LogoutCase{"Accepted", "221 Bye", nsFTP::Accepted,
                                                      false},
                                           LogoutCase{"Refused", "500 No", nsFTP::Refused, false},
                                           LogoutCase{"Odd", "331 What", nsFTP::Failed, false},
                                           LogoutCase{"NoAnswer", nullptr, nsFTP::Failed, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Failed here means that there was nothing to log out from. No server is needed, as the session
// never gets as far as a connection.
TEST(Logout, NotConnectedSendsNothing) {
  auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
  EXPECT_EQ(session->Logout(), nsFTP::Failed);
}

// The destructor logs out politely: the server must see QUIT and then the close, though the test
// calls neither Logout nor CloseControlConnection.
TEST(Session, DestroyedWhileConnectedSendsQuit) {
  ScriptedServer server;
  server.Greet().Expect("QUIT").Reply("221 Bye").ExpectClose();
  {
    auto session = ftptest::MakeTestSession(std::chrono::seconds(2));
    ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));
    nsFTP::CServerReply reply;
    // Takes the greeting off the connection first, so that the next reply to arrive is the one to
    // QUIT.
    ASSERT_TRUE(session->ReadReply(reply));
  }
  // Checked outside the inner block, because the QUIT and the close happen only when the session
  // is destroyed at its end.
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST(Session, ReopeningClosesTheEarlierConnection) {
  ScriptedServer server;
  // The first connection must end before the script moves on to the second, so an open that leaked
  // the earlier socket would get stuck at ExpectClose.
  server.Greet().ExpectClose().NextConnection().Greet();
  auto session = ftptest::MakeTestSession(std::chrono::seconds(2));
  nsFTP::CServerReply reply;
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));
  ASSERT_TRUE(session->ReadReply(reply));
  // Called while still connected and with no close before it: the open itself has to give up the
  // old connection. Reading a greeting after each open shows that both connections were really
  // served.
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));
  ASSERT_TRUE(session->ReadReply(reply));
  EXPECT_EQ(server.Connections(), 2u);
  session->CloseControlConnection();
  EXPECT_FALSE(session->IsConnected());
  EXPECT_TRUE(server.Finish()) << server.Report();
}

}  // namespace
