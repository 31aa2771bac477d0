// Every wait of a session is bounded: connects, whole replies, a logon that
// never gets its greeting, and a control connection that the server ended.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ftpbridge.h"
#include "socket/BlockingSocket.h"
#include "support/DataTestKit.h"
#include "support/FullBacklog.h"

namespace {

using Clock = std::chrono::steady_clock;
using ftptest::ScriptedServer;
using nsFTP::CFTPClient;
using std::chrono::milliseconds;

// Generous: proves "does not hang", never a speed.
constexpr auto kNoHang = std::chrono::seconds(10);

nsFTP::CLogonSettings SettingsFor(const char* host, std::uint16_t port) {
  nsFTP::CLogonSettings settings;
  settings.Host = host;
  settings.Port = port;
  settings.User = "u";
  settings.Password = "p";
  return settings;
}

std::vector<std::string> Messages(const ftptest::RecordingObserver& observer) {
  std::vector<std::string> messages;
  for (const auto& e : observer.Errors()) messages.push_back(e.Message);
  return messages;
}

struct TrickleCase {
  const char* Name;
  std::vector<std::string> Pieces;
  int PauseMs;
  bool Completes;
};
void PrintTo(const TrickleCase& c, std::ostream* os) { *os << c.Name; }

std::vector<std::string> Bytes(const std::string& text) {
  std::vector<std::string> pieces;
  for (char c : text) pieces.emplace_back(1, c);
  return pieces;
}

std::vector<std::string> Lines(int count) {
  std::vector<std::string> pieces{"211-Status follows\r\n"};
  for (int i = 0; i < count; ++i) pieces.push_back(" line " + std::to_string(i) + "\r\n");
  pieces.push_back("211 End\r\n");
  return pieces;
}

class TrickledReply : public ::testing::TestWithParam<TrickleCase> {};

// Each piece comes well within the time-out (50 ms), so only the deadline
// of the whole reply (three time-outs) can end a reply that takes longer.
TEST_P(TrickledReply, EndsAtTheReplyDeadlineAndDropsTheConnection) {
  const TrickleCase& c = GetParam();
  ScriptedServer server;
  server.Greet().Expect("STAT").Pieces(c.Pieces, c.PauseMs);
  auto client = ftptest::MakeTestSession(milliseconds(50));
  ftptest::RecordingObserver observer;
  client->Observers().Attach(&observer);
  ASSERT_TRUE(client->OpenControlConnection(server.ListenHost(), server.Port()));
  nsFTP::CServerReply reply;
  ASSERT_TRUE(client->ReadReply(reply));
  EXPECT_EQ(client->ReplyDeadline(), milliseconds(150));

  ASSERT_TRUE(client->SendCommand("STAT"));
  const auto start = Clock::now();
  EXPECT_EQ(client->ReadReply(reply), c.Completes);
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_EQ(client->IsConnected(), c.Completes);
  if (c.Completes) {
    EXPECT_TRUE(observer.Errors().empty());
  } else {
    EXPECT_EQ(Messages(observer), (std::vector<std::string>{"Reply deadline passed"}));
  }
  client->CloseControlConnection();
}

INSTANTIATE_TEST_SUITE_P(
    BoundedWaits, TrickledReply,
    ::testing::Values(
        TrickleCase{"PiecesWithinTheDeadline", {"211 A", " short", " reply\r\n"}, 10, true},
        TrickleCase{"OneByteAtATime", Bytes("211 Trickling one byte at a time\r\n"), 10, false},
        TrickleCase{"NewLineEveryFractionOfASecond", Lines(30), 15, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The header tells hosts the same bound the engine keeps.
TEST(BoundedWaits, HeaderNamesTheReplyDeadline) {
  EXPECT_EQ(FTPBRIDGE_REPLY_DEADLINE_TIMEOUTS, CFTPClient::kReplyDeadlineTimeouts);
  EXPECT_EQ(FTPBRIDGE_DATA_IDLE_TIMEOUTS, CFTPClient::kIdleTimeouts);
  EXPECT_EQ(std::chrono::seconds(FTPBRIDGE_REPLY_DEADLINE_MAX_SECONDS),
            CFTPClient::kMaxReplyDeadline);
}

TEST(BoundedWaits, DeadlineIsThreeTimeoutsAndAtMostTwoMinutes) {
  auto client = ftptest::MakeTestSession(std::chrono::seconds(10));
  EXPECT_EQ(client->ReplyDeadline(), std::chrono::seconds(30));
  client->SetTimeout(std::chrono::seconds(60));
  EXPECT_EQ(client->ReplyDeadline(), std::chrono::seconds(120));
  client->SetTimeout(std::chrono::seconds(100));
  EXPECT_EQ(client->ReplyDeadline(), std::chrono::seconds(120));
}

// A listener that never accepts, with a full backlog: the logon's connect
// and a passive data connection's connect each fail after the time-out.
TEST(BoundedWaits, UnansweredLogonConnectFailsAfterTheTimeout) {
  if (!ftptest::FullBacklog::kSupported) GTEST_SKIP() << "a full backlog refuses at once here";
  ftptest::FullBacklog full;
  ASSERT_NE(full.Port(), 0);
  auto client = ftptest::MakeTestSession(milliseconds(50));
  ftptest::RecordingObserver observer;
  client->Observers().Attach(&observer);
  const auto start = Clock::now();
  EXPECT_FALSE(client->Login(SettingsFor("127.0.0.1", full.Port())));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, milliseconds(40));
  EXPECT_LT(took, kNoHang);
  EXPECT_FALSE(client->IsConnected());
  ASSERT_EQ(observer.Errors().size(), 1u);
  EXPECT_EQ(observer.Errors()[0].Line, CFTPClient::kLineOpenControl);
  EXPECT_EQ(observer.Errors()[0].Message.rfind("Connect error", 0), 0u);
}

TEST(BoundedWaits, UnansweredDataConnectFailsAfterTheTimeoutAndStaysInStep) {
  if (!ftptest::FullBacklog::kSupported) GTEST_SKIP() << "a full backlog refuses at once here";
  ftptest::FullBacklog full;
  ASSERT_NE(full.Port(), 0);
  ScriptedServer server;
  server.Greet()
      .ExpectEpsv("229 Extended (|||" + std::to_string(full.Port()) + "|)")
      .Expect("NOOP")
      .Reply("200 NOOP ok");
  auto client = ftptest::MakeTestSession(milliseconds(100));
  ftptest::RecordingObserver observer;
  client->Observers().Attach(&observer);
  ASSERT_TRUE(client->OpenControlConnection(server.ListenHost(), server.Port()));
  nsFTP::CServerReply reply;
  ASSERT_TRUE(client->ReadReply(reply));
  nsSocket::CBlockingSocket data;
  const auto start = Clock::now();
  EXPECT_FALSE(client->OpenPassiveData(data, nsFTP::Retrieve, "f", 0));
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_EQ(data.GetHandle(), 0u);
  ASSERT_EQ(observer.Errors().size(), 1u);
  EXPECT_EQ(observer.Errors()[0].Line, CFTPClient::kLineOpenPassive);
  EXPECT_EQ(client->Noop(), nsFTP::Accepted);
  EXPECT_TRUE(server.Finish()) << server.Report();
  client->CloseControlConnection();
}

// A control socket whose host name has the given addresses, in that order.
class NamedSocket : public nsSocket::CBlockingSocket {
 public:
  explicit NamedSocket(std::vector<nsSocket::SocketAddress> addresses)
      : Addresses(std::move(addresses)) {}
  std::vector<nsSocket::SocketAddress> GetHostByName(const char*, std::uint16_t) override {
    return Addresses;
  }

 private:
  std::vector<nsSocket::SocketAddress> Addresses;
};

// The first address of the name hangs, the second answers: the logon goes
// through the second once the first connect has had its time-out.
TEST(BoundedWaits, NameWhoseFirstAddressHangsLogsOnThroughTheNext) {
  if (!ftptest::FullBacklog::kSupported) GTEST_SKIP() << "a full backlog refuses at once here";
  ftptest::FullBacklog full;
  ASSERT_NE(full.Port(), 0);
  ScriptedServer server;
  server.Logon("u", "p").Expect("NOOP").Reply("200 OK");
  nsSocket::CBlockingSocket resolver;
  auto client = std::make_unique<CFTPClient>(
      std::make_unique<NamedSocket>(std::vector<nsSocket::SocketAddress>{
          resolver.GetHostByName("127.0.0.1", full.Port()).at(0),
          resolver.GetHostByName("127.0.0.1", server.Port()).at(0)}),
      milliseconds(100), 2048);
  const auto start = Clock::now();
  ASSERT_TRUE(client->Login(SettingsFor("two.example", server.Port())));
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_EQ(client->ControlPeer().HostPort(), server.Port());
  EXPECT_EQ(client->Noop(), nsFTP::Accepted);
  client->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// No greeting, or a logon refused: the connection is closed at once, so
// nothing is left to say goodbye to when the session goes.
TEST(BoundedWaits, FailedLogonLeavesNoConnection) {
  struct Case {
    const char* Name;
    void (*Script)(ScriptedServer&);
  };
  const Case cases[] = {
      {"NoGreeting", [](ScriptedServer& s) { s.ExpectClose(); }},
      {"GreetingRefused", [](ScriptedServer& s) { s.Reply("421 Too many users").ExpectClose(); }},
      {"PasswordRefused",
       [](ScriptedServer& s) {
         s.Greet()
             .Expect("USER u")
             .Reply("331 Password")
             .Expect("PASS p")
             .Reply("530 Login incorrect")
             .ExpectClose();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server;
    c.Script(server);
    auto client = ftptest::MakeTestSession(milliseconds(50));
    EXPECT_FALSE(client->Login(SettingsFor("127.0.0.1", server.Port())));
    EXPECT_FALSE(client->IsConnected());
    client.reset();  // says nothing more: no QUIT reaches the server
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

// The server ends the connection (FIN after a reply, or a 421): the first
// call that fails leaves the session not connected.
TEST(BoundedWaits, ConnectionTheServerEndedIsClosedByTheFirstFailedCall) {
  struct Case {
    const char* Name;
    void (*Script)(ScriptedServer&);
    nsFTP::CommandResult Noop;
  };
  const Case cases[] = {
      {"ClosedWithoutReply", [](ScriptedServer& s) { s.Expect("NOOP").Close(); }, nsFTP::Failed},
      {"ClosingReply",
       [](ScriptedServer& s) { s.Expect("NOOP").Reply("421 Shutting down").Close(); },
       nsFTP::Refused},
      {"ReplyThenClosed", [](ScriptedServer& s) { s.Expect("NOOP").Reply("200 OK").Close(); },
       nsFTP::Accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server;
    server.Greet();
    c.Script(server);
    auto client = ftptest::MakeTestSession(milliseconds(500));
    ASSERT_TRUE(client->OpenControlConnection(server.ListenHost(), server.Port()));
    nsFTP::CServerReply reply;
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(client->Noop(), c.Noop);
    if (c.Noop == nsFTP::Accepted) {
      // The end is seen by the next call, which fails and closes.
      EXPECT_EQ(client->Noop(), nsFTP::Failed);
    }
    EXPECT_FALSE(client->IsConnected());
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

}  // namespace
