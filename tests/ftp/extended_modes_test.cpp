// Extended passive and active modes (EPSV, EPRT) and the choice between
// them and PASV/PORT by the family of the control connection.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "socket/BlockingSocket.h"
#include "support/DataTestKit.h"
#include "support/FullBacklog.h"

namespace {

using ftptest::ScriptedServer;
using nsFTP::CFTPClient;

// Checks how the client sets up data connections from EPSV, PASV, PORT and EPRT. The 229 parser
// and the EPRT line builder are tested alone first, then whole sessions run against a scripted
// server. Each session test lays down the full script before the client connects, since the script
// fixes the order of commands and replies. A retrieval collects its bytes in memory, and
// server.Finish() then tells whether the script was followed to its end.
struct EpsvCase {
  const char* Name;
  const char* Text;
  bool Accepted;
  std::uint16_t Port;
};
// GoogleTest finds this function by the argument's namespace and prints the row's name in place of
// the raw bytes of the struct.
void PrintTo(const EpsvCase& c, std::ostream* os) { *os << c.Name; }

class ExtendedPassiveReply : public ::testing::TestWithParam<EpsvCase> {};

TEST_P(ExtendedPassiveReply, IsParsedOrRejected) {
  const EpsvCase& c = GetParam();
  // No accepted row uses port 4242, so a parser that writes to the port before it rejects a reply
  // is caught by the second check.
  std::uint16_t port = 4242;
  EXPECT_EQ(CFTPClient::ParseExtendedPassiveReply(c.Text, port), c.Accepted);
  EXPECT_EQ(port, c.Accepted ? c.Port : 4242);
}

// The character after the opening parenthesis is the delimiter and must come back unchanged in all
// four places. With "()))2121))" it is itself a closing parenthesis, so the end of the text cannot
// be found by looking for the first one. 65535 and 65536 stand on either side of the upper limit,
// and 000021 is refused for its six digits although its value is 21.
INSTANTIATE_TEST_SUITE_P(
    ExtendedModes, ExtendedPassiveReply,
    ::testing::Values(
        EpsvCase{"Usual", "229 Entering Extended Passive Mode (|||6446|)", true, 6446},
        EpsvCase{"OtherDelimiter", "229 ok (!!!21!)", true, 21},
        EpsvCase{"ParenthesisAsDelimiter", "229 ok ()))2121))", true, 2121},
        EpsvCase{"HighestPort", "229 (|||65535|)", true, 65535},
        EpsvCase{"AddressNamedIsIgnored", "229 (|2|2001:db8::7|2121|)", true, 2121},
        EpsvCase{"Ipv4AddressNamedIsIgnored", "229 (|1|10.0.0.7|2121|)", true, 2121},
        EpsvCase{"PortZero", "229 (|||0|)", false, 0},
        EpsvCase{"PortTooHigh", "229 (|||65536|)", false, 0},
        EpsvCase{"SixDigits", "229 (|||000021|)", false, 0},
        EpsvCase{"EmptyPort", "229 (||||)", false, 0},
        EpsvCase{"LetterInPort", "229 (|||21a|)", false, 0},
        EpsvCase{"SignedPort", "229 (|||+21|)", false, 0},
        EpsvCase{"BlankAsDelimiter", "229 (   21 )", false, 0},
        EpsvCase{"MixedDelimiters", "229 (|||21!)", false, 0},
        EpsvCase{"TooFewDelimiters", "229 (||21|)", false, 0},
        EpsvCase{"NoClosingParenthesis", "229 (|||21|", false, 0},
        EpsvCase{"NoParenthesis", "229 Entering Extended Passive Mode |||21|", false, 0},
        EpsvCase{"Nothing", "229", false, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ExtendedModes, ExtendedPortLineNamesTheFamily) {
  nsSocket::CBlockingSocket s;
  // The family number is 2 for IPv6 and 1 for IPv4, and the IPv6 address goes out without
  // brackets.
  EXPECT_EQ(CFTPClient::ExtendedPortLine(s.GetHostByName("::1", 2121).at(0)), "EPRT |2|::1|2121|");
  EXPECT_EQ(CFTPClient::ExtendedPortLine(s.GetHostByName("127.0.0.1", 21).at(0)),
            "EPRT |1|127.0.0.1|21|");
}

// A session on a scripted server of either family, greeted.
class ExtendedModesTest : public ::testing::Test {
 protected:
  // The observer is attached before connecting, so it is already in place when the greeting is
  // read.
  bool Connect(ScriptedServer& s) {
    client->Observers().Attach(&observer);
    return ftptest::ConnectGreeted(*client, s);
  }
  // A reply left unread by an earlier command would be returned here in place of the NOOP's own,
  // so comparing the text shows that commands and replies are still paired.
  std::string NoopReply() { return ftptest::NoopReply(*client); }
  // Runs RETR f with a new record and sink for each call. On failure the bytes received so far are
  // dropped and "(failed)" is returned, a text that no script here sends as data.
  std::string Retrieve(bool passive) {
    ftptest::BlockRecorder sink;
    nsFTP::CTransferChannel record;
    if (!client->RunDataCommand(record, nsFTP::Retrieve, "f", {}, passive, 0, sink)) {
      return "(failed)";
    }
    return sink.Data;
  }
  // Members are destroyed in reverse order, so the observer goes before the client that was given
  // its address. Closing here ends the session while both still exist.
  void TearDown() override { client->CloseControlConnection(); }

  std::unique_ptr<CFTPClient> client = ftptest::MakeTestSession(std::chrono::milliseconds(500));
  ftptest::RecordingObserver observer;
};

// What a 229 reply may hold: a good one opens the data connection (to the
// control peer, whatever address it names); a bad one makes no connection
// attempt and leaves the session in step.
struct EpsvScriptCase {
  const char* Name;
  const char* Reply;  // "{port}" is the listener's port
  bool Opens;
};
void PrintTo(const EpsvScriptCase& c, std::ostream* os) { *os << c.Name; }

// ExtendedModesTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ExtendedPassiveScript : public ExtendedModesTest,
                              public ::testing::WithParamInterface<EpsvScriptCase> {};

TEST_P(ExtendedPassiveScript, OpensOnlyOnAGoodReply) {
  const EpsvScriptCase& c = GetParam();
  ScriptedServer server;
  server.Greet().ExpectEpsv(c.Reply);
  if (c.Opens) {
    server.Expect("RETR f").Reply("150 Opening").DataSend("payload").DataClose().Reply("226 Done");
  } else {
    // This path scripts no RETR either: after the bad reply the next command the server expects is
    // the NOOP.
    server.DataExpectNoConnection(50);
  }
  server.Expect("NOOP").Reply("200 NOOP ok");
  ASSERT_TRUE(Connect(server));
  EXPECT_EQ(Retrieve(true), c.Opens ? "payload" : "(failed)");
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(client->IsConnected());
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// In PortOutOfRange a 7 is put before the listener's port: 5000 would become 75000 and 40001 would
// become 740001, both above 65535.
INSTANTIATE_TEST_SUITE_P(
    ExtendedModes, ExtendedPassiveScript,
    ::testing::Values(
        EpsvScriptCase{"Usual", "229 Entering Extended Passive Mode (|||{port}|)", true},
        EpsvScriptCase{"HashDelimiter", "229 Entering Extended Passive Mode (###{port}#)", true},
        // 127.0.0.2 plays a foreign host: nothing listens there.
        EpsvScriptCase{"ForeignAddressIgnored", "229 Extended (|1|127.0.0.2|{port}|)", true},
        EpsvScriptCase{"PortOutOfRange", "229 Extended (|||7{port}|)", false},
        EpsvScriptCase{"PortNotANumber", "229 Extended (|||{port}x|)", false},
        EpsvScriptCase{"NoPort", "229 Extended Passive Mode", false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A server that answers EPSV with anything but 229 (500 or 502 for a
// command it does not know, 501 when it denies it, 200 or 202 from servers
// and gateways that pass over commands they do not know) is asked PASV, and
// for the rest of the control connection only PASV; a new connection asks
// EPSV again.
TEST_F(ExtendedModesTest, RefusedEpsvFallsBackToPasvUntilTheNextConnection) {
  // The last replies are of kinds that usually lead to something else: 331 asks for more input and
  // 150 announces a further reply. The client must neither wait nor stop there, but send PASV
  // next.
  for (const char* refusal :
       {"500 Unknown command", "501 EPSV denied", "502 Not implemented", "200 EPSV ok",
        "202 Command not implemented, superfluous at this site", "425 Not now", "331 Say again",
        "150 What?"}) {
    SCOPED_TRACE(refusal);
    ScriptedServer server;
    server.Greet()
        .Expect("EPSV")
        .Reply(refusal)
        .ExpectPasv()
        .Expect("RETR f")
        .Reply("150 Opening")
        .DataSend("one")
        .DataClose()
        .Reply("226 Done")
        .ExpectPasv()
        .Expect("RETR f")
        .Reply("150 Opening")
        .DataSend("two")
        .DataClose()
        .Reply("226 Done")
        .NextConnection()
        .Greet()
        .ExpectEpsv()
        .Expect("RETR f")
        .Reply("150 Opening")
        .DataSend("three")
        .DataClose()
        .Reply("226 Done");
    ASSERT_TRUE(Connect(server));
    EXPECT_EQ(Retrieve(true), "one");
    EXPECT_TRUE(client->ExtendedPassiveRefused());
    EXPECT_EQ(Retrieve(true), "two");
    // The client connects again without an explicit close, so it is the new connection itself that
    // must clear the remembered refusal.
    ASSERT_TRUE(Connect(server));
    EXPECT_FALSE(client->ExtendedPassiveRefused());
    EXPECT_EQ(Retrieve(true), "three");
    EXPECT_TRUE(server.Finish()) << server.Report();
    // Two retrievals but a single EPSV: the second one went straight to PASV.
    EXPECT_EQ(server.Commands(0),
              (std::vector<std::string>{"EPSV", "PASV", "RETR f", "PASV", "RETR f"}));
    // The client outlives the server of each round, so the connection is closed before the next
    // refusal is tried.
    client->CloseControlConnection();
  }
}

// 421: the server is closing the connection; nothing more is sent.
TEST_F(ExtendedModesTest, EpsvAnswered421FailsWithoutPasv) {
  ScriptedServer server;
  server.Greet().Expect("EPSV").Reply("421 Service not available, closing").ExpectClose();
  ASSERT_TRUE(Connect(server));
  EXPECT_EQ(Retrieve(true), "(failed)");
  EXPECT_FALSE(client->IsConnected());
  // A 421 concerns the whole connection, so it must not be remembered as a refusal of EPSV.
  EXPECT_FALSE(client->ExtendedPassiveRefused());
  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.Commands(0), std::vector<std::string>{"EPSV"});
}

TEST_F(ExtendedModesTest, ActiveModeOnIpv4SendsPort) {
  ScriptedServer server;
  server.Greet()
      .ExpectPort()
      .Expect("RETR f")
      .Reply("150 Opening")
      .DataSend("active")
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect(server));
  EXPECT_EQ(Retrieve(false), "active");
  // A failed script ends the test here, because the next line needs a first command to look at.
  ASSERT_TRUE(server.Finish()) << server.Report();
  // Only the address is compared, since the port differs from run to run. It follows as two
  // numbers, high byte first: 50000 would be sent as 195,80.
  EXPECT_EQ(server.Commands().at(0).rfind("PORT 127,0,0,1,", 0), 0u);
}

class Ipv6ModesTest : public ExtendedModesTest {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but TearDown still runs, on a client that
    // never connected.
    if (!ftptest::HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
};

TEST_F(Ipv6ModesTest, PassiveUsesEpsvToTheControlPeer) {
  ScriptedServer server(ScriptedServer::Family::Ipv6);
  server.Greet()
      .ExpectEpsv()
      .Expect("RETR f")
      .Reply("150 Opening")
      .DataSend("over six")
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect(server));
  EXPECT_TRUE(client->ControlPeer().IsIpv6());
  EXPECT_EQ(Retrieve(true), "over six");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// PASV cannot name an IPv6 address: the data command fails, nothing more is
// asked, and the session goes on.
TEST_F(Ipv6ModesTest, RefusedEpsvDoesNotFallBackToPasv) {
  // One reply is an error and the other a success code; neither is a 229, so both must end the
  // same way.
  for (const char* refusal : {"500 Unknown command", "200 EPSV ok"}) {
    SCOPED_TRACE(refusal);
    ScriptedServer server(ScriptedServer::Family::Ipv6);
    server.Greet().Expect("EPSV").Reply(refusal).Expect("NOOP").Reply("200 NOOP ok");
    ASSERT_TRUE(Connect(server));
    EXPECT_EQ(Retrieve(true), "(failed)");
    EXPECT_EQ(NoopReply(), "200 NOOP ok");
    EXPECT_TRUE(server.Finish()) << server.Report();
    client->CloseControlConnection();
  }
}

TEST_F(Ipv6ModesTest, ActiveUsesEprtWithTheLocalAddress) {
  ScriptedServer server(ScriptedServer::Family::Ipv6);
  server.Greet()
      .ExpectPort()
      .Expect("RETR f")
      .Reply("150 Opening")
      .DataSend("eprt data")
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect(server));
  EXPECT_EQ(Retrieve(false), "eprt data");
  ASSERT_TRUE(server.Finish()) << server.Report();
  // The delimiter after ::1 belongs to the compared prefix, so a longer address such as ::12 would
  // not match.
  EXPECT_EQ(server.Commands().at(0).rfind("EPRT |2|::1|", 0), 0u) << server.Commands().at(0);
}

// Logons over IPv6: a bare and a bracketed literal reach the same server.
TEST_F(Ipv6ModesTest, LiteralWithAndWithoutBracketsLogsOn) {
  for (const char* host : {"::1", "[::1]"}) {
    SCOPED_TRACE(host);
    ScriptedServer server(ScriptedServer::Family::Ipv6);
    server.Logon("u", "p").Expect("NOOP").Reply("200 OK");
    nsFTP::CLogonSettings settings;
    settings.Host = host;
    settings.Port = server.Port();
    settings.User = "u";
    settings.Password = "p";
    // Login takes the host as text, so this is where the brackets have to be dealt with before the
    // address is used.
    ASSERT_TRUE(client->Login(settings));
    EXPECT_EQ(client->Noop(), nsFTP::Accepted);
    client->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

}  // namespace
