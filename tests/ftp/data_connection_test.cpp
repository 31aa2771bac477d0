#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "socket/BlockingSocket.h"
#include "support/ClosedPort.h"
#include "support/DataTestKit.h"
#include "support/FdCount.h"

namespace {

using nsFTP::CFTPClient;
using nsFTP::DataChannelCmd;

struct PasvCase {
  const char* Name;
  const char* Text;
  bool Accepted;
  // Host byte order with the first number on top: 192,168,1,2 gives 0xC0A80102.
  std::uint32_t Address;
  // Fifth number times 256 plus the sixth: 19 * 256 + 137 = 5001.
  std::uint16_t Port;
};
void PrintTo(const PasvCase& c, std::ostream* os) { *os << c.Name; }

class PassiveReply : public ::testing::TestWithParam<PasvCase> {};

TEST_P(PassiveReply, IsParsedOrRejected) {
  const PasvCase& c = GetParam();
  // Marker values that no case expects as a result: a rejected reply must leave both outputs as
  // they were.
  std::uint32_t address = 0xDEADBEEF;
  std::uint16_t port = 4242;
  EXPECT_EQ(CFTPClient::ParsePassiveReply(c.Text, address, port), c.Accepted);
  if (c.Accepted) {
    EXPECT_EQ(address, c.Address);
    EXPECT_EQ(port, c.Port);
  } else {
    EXPECT_EQ(address, 0xDEADBEEFu);
    EXPECT_EQ(port, 4242);
  }
}

INSTANTIATE_TEST_SUITE_P(
    DataConnection, PassiveReply,
    ::testing::Values(
        PasvCase{"Usual", "227 Entering Passive Mode (192,168,1,2,19,137).", true, 0xC0A80102,
                 5001},
        PasvCase{"TextAfterListIgnored", "227 ok (127,0,0,1,0,21) then (1,2", true, 0x7F000001, 21},
        PasvCase{"HighestParts", "227 (255,255,255,255,255,255)", true, 0xFFFFFFFF, 65535},
        PasvCase{"LeadingZeros", "227 (010,0,0,1,004,001)", true, 0x0A000001, 1025},
        PasvCase{"EmptyNumbers", "227 (,,,,,)", false, 0, 0},
        PasvCase{"OneEmptyNumber", "227 (127,0,,1,4,1)", false, 0, 0},
        PasvCase{"EmptyPortPart", "227 (127,0,0,1,4,)", false, 0, 0},
        PasvCase{"PortPartAbove255", "227 (1,2,3,4,300,7)", false, 0, 0},
        PasvCase{"AddressPartAbove255", "227 (1,2,256,4,3,7)", false, 0, 0},
        PasvCase{"HugePart", "227 (1,2,3,4,99999999999999999999999,7)", false, 0, 0},
        PasvCase{"PortZero", "227 (127,0,0,1,0,0)", false, 0, 0},
        PasvCase{"BlankBeforeClosingParenthesis", "227 (127,0,0,1,4,1 )", false, 0, 0},
        PasvCase{"NoOpeningParenthesis", "227 Entering Passive Mode 192,168,1,2,19,137", false, 0,
                 0},
        PasvCase{"BlankAfterComma", "227 (192, 168,1,2,19,137)", false, 0, 0},
        PasvCase{"FiveNumbers", "227 (192,168,1,2,19)", false, 0, 0},
        PasvCase{"SevenNumbers", "227 (192,168,1,2,19,137,1)", false, 0, 0},
        PasvCase{"NoClosingParenthesis", "227 (192,168,1,2,19,137", false, 0, 0},
        PasvCase{"Sign", "227 (192,168,1,2,+19,137)", false, 0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DataCommandLine, OnlyListingsDropTheBlankWithoutAPath) {
  const struct {
    DataChannelCmd Command;
    const char* Empty;
    const char* WithPath;
  } cases[] = {
      {nsFTP::List, "LIST", "LIST p"},         {nsFTP::NameList, "NLST", "NLST p"},
      {nsFTP::Retrieve, "RETR ", "RETR p"},    {nsFTP::Store, "STOR ", "STOR p"},
      {nsFTP::StoreUnique, "STOU ", "STOU p"}, {nsFTP::Append, "APPE ", "APPE p"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CFTPClient::DataCommandLine(c.Command, ""), c.Empty);
    EXPECT_EQ(CFTPClient::DataCommandLine(c.Command, "p"), c.WithPath);
  }
}

class DataConnectionTest : public ftptest::ScriptedSessionTest {
 protected:
  nsSocket::CBlockingSocket data;
  void TearDown() override {
    data.Cleanup();
    ScriptedSessionTest::TearDown();
  }
};

struct RestCase {
  const char* Name;
  DataChannelCmd Command;
  // 64 bits wide: 4294967301 is 2^32 + 5, so an offset cut to 32 bits would go out as REST 5.
  std::uint64_t Offset;
  const char* Rest;  // nullptr: no REST may be sent
};
void PrintTo(const RestCase& c, std::ostream* os) { *os << c.Name; }

class RestartOffset : public DataConnectionTest, public ::testing::WithParamInterface<RestCase> {};

TEST_P(RestartOffset, GoesOutOnlyForRetrieveStoreAppendWithAnOffset) {
  const RestCase& c = GetParam();
  server.ExpectPasv();
  // REST has to come after PASV and right before the transfer command it applies to. Where none is
  // due, the script goes straight to the command, so a stray REST would fail the test.
  if (c.Rest != nullptr) server.Expect(c.Rest).Reply("350 Restarting");
  server.Expect(CFTPClient::DataCommandLine(c.Command, "f")).Reply("150 Opening");
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(client->OpenPassiveData(data, c.Command, "f", c.Offset));
  EXPECT_NE(data.GetHandle(), 0u);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

INSTANTIATE_TEST_SUITE_P(DataConnection, RestartOffset,
                         ::testing::Values(RestCase{"Retrieve", nsFTP::Retrieve, 1000, "REST 1000"},
                                           RestCase{"Store", nsFTP::Store, 7, "REST 7"},
                                           RestCase{"Append", nsFTP::Append, 7, "REST 7"},
                                           RestCase{"BeyondFourGigabytes", nsFTP::Retrieve,
                                                    4294967301ULL, "REST 4294967301"},
                                           RestCase{"ZeroOffset", nsFTP::Retrieve, 0, nullptr},
                                           RestCase{"List", nsFTP::List, 7, nullptr},
                                           RestCase{"NameList", nsFTP::NameList, 7, nullptr},
                                           RestCase{"StoreUnique", nsFTP::StoreUnique, 7, nullptr}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A PASV reply naming another host must not send the client there: the data
// connection goes to the control peer at the announced port. The scripted
// listener is on 127.0.0.1 only, so a connection to 127.0.0.2 would fail.
TEST_F(DataConnectionTest, PassiveConnectsToTheControlPeerWhateverTheReplyNames) {
  // EPSV is refused to force the client onto PASV: a 229 reply in the usual form carries only a
  // port, so it takes a 227 to name another host.
  server.Expect("EPSV")
      .Reply("500 Unknown command")
      .ExpectPasv("127.0.0.2")
      .Expect("LIST")
      .Reply("150 Here it comes")
      .DataSend("listing\r\n")
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  ftptest::BlockRecorder sink;
  EXPECT_TRUE(client->RunDataCommand(record, nsFTP::List, "", {}, true, 0, sink));
  EXPECT_EQ(sink.Data, "listing\r\n");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(DataConnectionTest, ActiveAnnouncesTheControlConnectionsLocalAddress) {
  server.ExpectPort()
      .Expect("LIST")
      .Reply("150 Here it comes")
      .DataSend("active\r\n")
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  ftptest::BlockRecorder sink;
  EXPECT_TRUE(client->RunDataCommand(record, nsFTP::List, "", {}, false, 0, sink));
  EXPECT_EQ(sink.Data, "active\r\n");
  ASSERT_TRUE(server.Finish()) << server.Report();
  // The scripted server connected to the announced port, so only the
  // address part is left to check.
  const std::vector<std::string> sent = server.Commands();
  ASSERT_GE(sent.size(), 1u);
  // PORT is the first command, since nothing else is sent between connecting and opening. The
  // prefix ends with the comma after the address because the two port numbers are not known
  // beforehand.
  EXPECT_EQ(sent[0].rfind("PORT 127,0,0,1,", 0), 0u) << sent[0];
}

struct ReplyCase {
  const char* Name;
  const char* Reply;
  bool Opened;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.Name; }

class DataCommandReply : public DataConnectionTest,
                         public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(DataCommandReply, OnlyAPreliminaryReplyOpens) {
  // The 226 is already the final reply, so a client that waited for another would take the answer
  // to NOOP. For 125 and 150 the final reply would still be owed, but the script leaves it out so
  // that NOOP follows at once.
  server.ExpectPasv().Expect("RETR f").Reply(GetParam().Reply).Expect("NOOP").Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  EXPECT_EQ(client->OpenPassiveData(data, nsFTP::Retrieve, "f", 0), GetParam().Opened);
  EXPECT_EQ(data.GetHandle() != 0, GetParam().Opened);
  // Nothing else was sent in between, and the replies are in step.
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

INSTANTIATE_TEST_SUITE_P(
    DataConnection, DataCommandReply,
    ::testing::Values(ReplyCase{"Opening150", "150 Opening", true},
                      ReplyCase{"AlreadyOpen125", "125 Data connection already open", true},
                      ReplyCase{"DoneAtOnce226", "226 Done", false},
                      ReplyCase{"CantOpen425", "425 Cannot open data connection", false},
                      ReplyCase{"Missing550", "550 f: No such file", false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A raw connection from a chosen loopback address to the announced PORT.
int ConnectFrom(const char* from, const std::string& port_line) {
  unsigned v[6];
  // Also fails for an empty line, which is what the caller passes when no PORT was seen in time.
  if (std::sscanf(port_line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5]) != 6) {
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  // The port stays 0, so the system picks one; only the source address is fixed.
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(v[4] * 256 + v[5]));
  target.sin_addr.s_addr = htonl(v[0] << 24 | v[1] << 16 | v[2] << 8 | v[3]);
  // Binding before connecting makes from the address that the client sees as its peer.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    ::close(fd);
    return -1;
  }
  // The caller owns the descriptor and has to close it.
  return fd;
}

// True when the peer closed fd within 5 s without sending anything.
bool ClosedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return false;
  char c;
  // 0 is an orderly close and -1 an error such as a reset, which the system may send when the peer
  // closes with bytes like "bounce" still unread; both count as closed. A received byte does not.
  return ::recv(fd, &c, 1, 0) <= 0;
}

TEST_F(DataConnectionTest, ActiveTurnsAwayAForeignPeerAndWaitsOn) {
  // No data step is scripted, because the thread below makes the connections itself. The 226
  // follows the 150 without waiting for the data.
  server.ExpectPrefix("PORT ")
      .Reply("200 PORT ok")
      .Expect("RETR f")
      .Reply("150 Opening")
      .Reply("226 Done");
  ASSERT_TRUE(Connect());

  bool foreign_closed = false;
  // A thread is needed because RunDataCommand waits for the peer and returns only after the
  // transfer.
  std::thread peers([&] {
    std::string port_line;
    // Gives up after 5000 tries with 1 ms between them, so a PORT that never comes cannot hang the
    // join.
    for (int i = 0; i < 5000 && port_line.empty(); ++i) {
      for (const std::string& line : server.Commands()) {
        if (line.rfind("PORT ", 0) == 0) port_line = line;
      }
      if (port_line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int foreign = ConnectFrom("127.0.0.2", port_line);
    if (foreign < 0) return;
    ::send(foreign, "bounce", 6, MSG_NOSIGNAL);
    // Waiting for the close before the second connection starts shows that the foreign peer was
    // dropped while the client was still waiting for the right one.
    foreign_closed = ClosedByPeer(foreign);
    ::close(foreign);
    int good = ConnectFrom("127.0.0.1", port_line);
    if (good < 0) return;
    ::send(good, "genuine", 7, MSG_NOSIGNAL);
    ::close(good);
  });

  ftptest::BlockRecorder sink;
  EXPECT_TRUE(client->RunDataCommand(record, nsFTP::Retrieve, "f", {}, false, 0, sink));
  // The join comes before foreign_closed is read, since the thread writes it without a lock.
  peers.join();
  EXPECT_TRUE(foreign_closed);
  EXPECT_EQ(sink.Data, "genuine");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// Nobody connects: after the time-out the final reply that the server owes
// is read and dropped, so the next command gets its own answer.
TEST_F(DataConnectionTest, ActiveAcceptTimesOutAndStaysInStep) {
  client->SetTimeout(std::chrono::milliseconds(50));
  server.ExpectPrefix("PORT ")
      .Reply("200 PORT ok")
      .Expect("RETR f")
      .Reply("150 Opening")
      .Reply("425 No data connection")
      .Expect("NOOP")
      .Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(client->OpenActiveData(data, nsFTP::Retrieve, "f", 0));
  EXPECT_EQ(data.GetHandle(), 0u);
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

struct FailedOpenCase {
  const char* Name;
  bool Passive;
  std::uint64_t Offset;
  // Holds only the steps up to the failure; the test adds the NOOP itself.
  std::function<void(ftptest::ScriptedServer&)> Script;
  int ErrorLine;  // 0: none reported
};
void PrintTo(const FailedOpenCase& c, std::ostream* os) { *os << c.Name; }

// Builds its own server and session instead of using the shared fixture, because the descriptors
// must be counted before either exists.
class FailedOpen : public ::testing::TestWithParam<FailedOpenCase> {};

// After any failed open no socket of the attempt is left: the process has
// as many descriptors as before the server and the session existed.
TEST_P(FailedOpen, LeavesNoDescriptorAndStaysInStep) {
  const FailedOpenCase& c = GetParam();
  const std::size_t before = ftptest::OpenDescriptorCount();
  {
    ftptest::ScriptedServer server;
    server.Greet();
    c.Script(server);
    server.Expect("NOOP").Reply("200 NOOP ok");
    auto client = ftptest::MakeTestSession(std::chrono::milliseconds(50));
    ftptest::RecordingObserver observer;
    client->Observers().Attach(&observer);
    ASSERT_TRUE(client->OpenControlConnection(server.Host(), server.Port()));
    nsFTP::CServerReply reply;
    // The greeting has to be read here, or each later command would get the reply to the one
    // before.
    ASSERT_TRUE(client->ReadReply(reply));

    nsSocket::CBlockingSocket data;
    const bool opened = c.Passive ? client->OpenPassiveData(data, nsFTP::Retrieve, "f", c.Offset)
                                  : client->OpenActiveData(data, nsFTP::Retrieve, "f", c.Offset);
    EXPECT_FALSE(opened);
    EXPECT_EQ(data.GetHandle(), 0u);
    const auto errors = observer.Errors();
    if (c.ErrorLine == 0) {
      EXPECT_TRUE(errors.empty());
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].Line, c.ErrorLine);
      EXPECT_EQ(errors[0].Source, "FTPClient");
    }
    ASSERT_TRUE(client->SendCommand("NOOP"));
    ASSERT_TRUE(client->ReadReply(reply));
    EXPECT_EQ(reply.Text, "200 NOOP ok");
    EXPECT_TRUE(server.Finish()) << server.Report();
    client->CloseControlConnection();
  }
  // Counted after the block, when server, session and data are destroyed and their own descriptors
  // no longer count.
  EXPECT_EQ(ftptest::OpenDescriptorCount(), before);
}

INSTANTIATE_TEST_SUITE_P(
    DataConnection, FailedOpen,
    ::testing::Values(
        FailedOpenCase{"EpsvBusyThenPasvBusy", true, 0,
                       [](auto& s) {
                         s.Expect("EPSV").Reply("425 Not now");
                         s.Expect("PASV").Reply("425 Not now either");
                       },
                       0},
        FailedOpenCase{"EpsvUnreadable", true, 0,
                       [](auto& s) { s.ExpectEpsv("229 Entering Extended Passive Mode (|||x|)"); },
                       0},
        FailedOpenCase{"EpsvConnectRefused", true, 0,
                       [](auto& s) {
                         s.Expect("EPSV").Reply("229 Extended (|||" +
                                                std::to_string(ftptest::ClosedPort()) + "|)");
                       },
                       CFTPClient::kLineOpenPassive},
        FailedOpenCase{"PasvRefused", true, 0,
                       [](auto& s) {
                         s.Expect("EPSV").Reply("500 Unknown command");
                         s.Expect("PASV").Reply("502 No passive mode");
                       },
                       0},
        FailedOpenCase{"PasvUnreadable", true, 0,
                       [](auto& s) {
                         s.Expect("EPSV").Reply("502 Not implemented");
                         s.Expect("PASV").Reply("227 Entering Passive Mode");
                       },
                       0},
        FailedOpenCase{"PasvConnectRefused", true, 0,
                       [](auto& s) {
                         const std::uint16_t p = ftptest::ClosedPort();
                         s.Expect("EPSV").Reply("501 EPSV denied");
                         s.Expect("PASV").Reply("227 Entering Passive Mode (127,0,0,1," +
                                                std::to_string(p >> 8) + "," +
                                                std::to_string(p & 0xFF) + ")");
                       },
                       CFTPClient::kLineOpenPassive},
        FailedOpenCase{"PassiveRestRefused", true, 10,
                       [](auto& s) { s.ExpectPasv().Expect("REST 10").Reply("502 No REST"); }, 0},
        FailedOpenCase{"PassiveCommandRefused", true, 0,
                       [](auto& s) { s.ExpectPasv().Expect("RETR f").Reply("550 No such file"); },
                       0},
        FailedOpenCase{"PortRefused", false, 0,
                       [](auto& s) { s.ExpectPrefix("PORT ").Reply("500 No active mode"); }, 0},
        FailedOpenCase{"ActiveRestRefused", false, 10,
                       [](auto& s) { s.ExpectPort().Expect("REST 10").Reply("502 No REST"); }, 0},
        FailedOpenCase{"ActiveCommandRefused", false, 0,
                       [](auto& s) { s.ExpectPort().Expect("RETR f").Reply("550 No such file"); },
                       0},
        FailedOpenCase{
            "ActiveNobodyConnects", false, 0,
            [](auto& s) {
              s.ExpectPort().Expect("RETR f").Reply("150 Opening").Reply("425 No connection");
            },
            0}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
