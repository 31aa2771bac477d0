// FTP over TLS against the scripted server: nothing secret in the clear when
// TLS was asked for, the trust rules (CA file, name, pin, verification off),
// SNI, protected data connections, and lines injected before the handshake.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ftp/FTPClient.h"
#include "support/DataTestKit.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"
#include "support/TestSession.h"
#include "support/TlsRelay.h"

namespace {

using ftptest::ScriptedServer;
using ftptest::TestCertificate;
using nsFTP::CLogonSettings;
using nsFTP::CTlsSettings;

CLogonSettings Settings(const ScriptedServer& server, std::int32_t mode,
                        const std::string& host = ScriptedServer::Host()) {
  CLogonSettings s(host, server.Port(), "alice", "secret", "");
  s.Tls.Mode = mode;
  s.Tls.Pin = TestCertificate::Pin();
  return s;
}

// The server side of a protected logon after the handshake.
ScriptedServer& ProtectedLogon(ScriptedServer& server) {
  return server.Expect("USER alice")
      .Reply("331 Password")
      .Expect("PASS secret")
      .Reply("230 In")
      .Expect("PBSZ 0")
      .Reply("200 PBSZ=0")
      .Expect("PROT P")
      .Reply("200 Protection level set")
      .Expect("PWD")
      .Reply("257 \"/\" is current")
      .Expect("CWD /")
      .Reply("250 ok");
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class TlsScripted : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestCertificate::Available()) GTEST_SKIP() << "no TLS for tests in this build";
  }
};

// When TLS was asked for and cannot be had, the logon ends before USER: the
// server's record holds nothing after the TLS step.
TEST_F(TlsScripted, NoUserOrPasswordWhenTlsCannotBeHad) {
  struct Case {
    const char* label;
    std::int32_t mode;
    void (*script)(ScriptedServer&);
    std::vector<std::string> commands;
    const char* reason;
  };
  const Case cases[] = {
      {"AUTH TLS refused",
       CTlsSettings::Explicit,
       [](ScriptedServer& s) { s.Greet().Expect("AUTH TLS").Reply("500 AUTH not understood"); },
       {"AUTH TLS"},
       "refused AUTH TLS: 500"},
      {"AUTH TLS answered 334 (not 234)",
       CTlsSettings::Explicit,
       [](ScriptedServer& s) { s.Greet().Expect("AUTH TLS").Reply("334 ADAT needed"); },
       {"AUTH TLS"},
       "refused AUTH TLS: 334"},
      {"234 but no TLS follows",
       CTlsSettings::Explicit,
       [](ScriptedServer& s) {
         s.Greet()
             .Expect("AUTH TLS")
             .Reply("234 Proceed")
             .ExpectBytes()
             .Raw("331 not TLS at all\r\n");
       },
       {"AUTH TLS"},
       "TLS: handshake failed"},
      {"implicit TLS to a plain server",
       CTlsSettings::Implicit,
       [](ScriptedServer& s) { s.Greet(); },
       {},
       "TLS: handshake failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server;
    server.StepTimeout(3000);
    c.script(server);
    // A failed handshake ends at once.
    auto session = ftptest::MakeTestSession(std::chrono::milliseconds(500));
    EXPECT_FALSE(session->Login(Settings(server, c.mode)));
    EXPECT_FALSE(session->IsConnected());
    EXPECT_TRUE(Contains(session->LastError(), c.reason)) << session->LastError();
    server.Finish(3000);
    // What came in the clear: the commands, then perhaps the bytes of the
    // client's TLS hello (recorded as lines), and nothing of the logon.
    const std::vector<std::string> got = server.Commands();
    ASSERT_GE(got.size(), c.commands.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + c.commands.size()), c.commands);
    for (const std::string& line : got) {
      EXPECT_FALSE(Contains(line, "USER") || Contains(line, "PASS") || Contains(line, "secret"));
    }
  }
}

// Who is trusted: the CA file, the name check, the pin (which alone is
// enough, names aside), verification off; and which name goes out as SNI.
TEST_F(TlsScripted, TrustRules) {
  ftptest::TempDir dir;
  const std::string ca = dir / "ca.pem";
  ftptest::WriteFile(ca, TestCertificate::Pem());
  ftptest::WriteFile(dir / "empty.pem", "no certificate here\n");
  std::string upper_pin = TestCertificate::Pin();
  for (char& ch : upper_pin) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string other_pin(64, 'a');

  struct Case {
    const char* label;
    const char* host;
    std::string ca_file;
    std::string pin;
    bool verify;
    const char* reason;  // empty: logs on
    const char* sni;
  };
  const Case cases[] = {
      {"system store only", "127.0.0.1", "", "", true, "not trusted", ""},
      {"CA file", "127.0.0.1", ca, "", true, "", ""},
      {"CA file, another name", "localhost", ca, "", true, "for another name", "localhost"},
      {"pin in upper case", "127.0.0.1", "", upper_pin, true, "", ""},
      {"pin alone skips the name", "localhost", "", TestCertificate::Pin(), true, "", "localhost"},
      {"pin mismatch beats the CA", "127.0.0.1", ca, other_pin, true, "does not match the pin", ""},
      {"malformed pin", "127.0.0.1", ca, "abc", true, "cannot set up", ""},
      {"unreadable CA file", "127.0.0.1", dir / "missing.pem", "", true, "cannot set up", ""},
      {"CA file without a certificate", "127.0.0.1", dir / "empty.pem", "", true, "cannot set up",
       ""},
      {"verification off", "localhost", "", "", false, "", "localhost"},
      // The CA file of an earlier logon stays with that logon.
      {"system store after a CA file", "127.0.0.1", "", "", true, "not trusted", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server;
    server.StepTimeout(3000);
    server.Greet().Expect("AUTH TLS").Reply("234 Proceed").StartTls();
    const bool accepted = *c.reason == '\0';
    if (accepted) ProtectedLogon(server).Expect("QUIT").Reply("221 Bye");
    auto session = ftptest::MakeTestSession();
    CLogonSettings s = Settings(server, CTlsSettings::Explicit, c.host);
    s.Tls.CaFile = c.ca_file;
    s.Tls.Pin = c.pin;
    s.Tls.Verify = c.verify;
    EXPECT_EQ(session->Login(s), accepted) << session->LastError();
    if (accepted) {
      EXPECT_TRUE(session->LastError().empty()) << session->LastError();
      EXPECT_TRUE(session->DataProtected());
    } else {
      EXPECT_TRUE(Contains(session->LastError(), c.reason)) << session->LastError();
      EXPECT_FALSE(session->IsConnected());
    }
    session.reset();
    // A setup failure never reaches the handshake, so the server's TLS step
    // fails then; every other case must play the script through.
    const bool finished = server.Finish(3000);
    if (!Contains(c.reason, "set up")) {
      EXPECT_TRUE(finished) << server.Report();
    }
    if (accepted || !Contains(c.reason, "set up")) {
      ASSERT_EQ(server.TlsServerNames().size(), 1u);
      EXPECT_EQ(server.TlsServerNames()[0], c.sni);
    }
    if (!accepted) {
      EXPECT_EQ(server.Commands(), std::vector<std::string>{"AUTH TLS"});
    }
  }
}

// Certificates signed by a trusted CA that say the wrong thing, and the
// hosts an address certificate holds for, bracketed or not: an address is
// held against the certificate's IP entries only, and never goes out as SNI.
TEST_F(TlsScripted, CertificatesCheckedAgainstTheHost) {
  using ftptest::CertificateSpec;
  using ftptest::TestIdentity;
  ftptest::TempDir dir;
  const std::string ca = dir / "ca.pem";
  ftptest::WriteFile(ca, ftptest::TestAuthority::Pem());
  auto make = [](const char* alt_names, int from, int to, const char* usage) {
    CertificateSpec spec;
    spec.AltNames = alt_names;
    spec.ValidFromDays = from;
    spec.ValidToDays = to;
    spec.ExtendedKeyUsage = usage;
    return std::make_shared<const TestIdentity>(spec);
  };
  const auto localhost_v4 = make("DNS:localhost,IP:127.0.0.1", -1, 2, "");
  const auto v6_only = make("IP:::1", -1, 2, "");
  const auto v4_only = make("IP:127.0.0.1", -1, 2, "");
  const auto other_name = make("DNS:files.example.com", -1, 2, "");
  const auto expired = make("DNS:localhost,IP:127.0.0.1", -10, -1, "");
  const auto not_yet_valid = make("DNS:localhost,IP:127.0.0.1", 1, 5, "");
  const auto client_auth_only = make("DNS:localhost,IP:127.0.0.1", -1, 2, "clientAuth");
  const auto server_auth = make("DNS:localhost,IP:127.0.0.1", -1, 2, "serverAuth");
  const auto wildcard_tld = make("DNS:*.localhost,DNS:*", -1, 2, "");

  using Family = ScriptedServer::Family;
  struct Case {
    const char* label;
    Family family;
    const char* host;
    std::shared_ptr<const TestIdentity> identity;
    const char* reason;  // empty: logs on
    const char* sni;
  };
  const Case cases[] = {
      {"IPv4 address entry", Family::Ipv4, "127.0.0.1", localhost_v4, "", ""},
      {"DNS entry", Family::Ipv4, "localhost", localhost_v4, "", "localhost"},
      {"DNS name in another case", Family::Ipv4, "LocalHost", localhost_v4, "", "localhost"},
      {"[::1] against localhost and 127.0.0.1", Family::Ipv6, "[::1]", localhost_v4,
       "for another name", ""},
      {"::1 against localhost and 127.0.0.1", Family::Ipv6, "::1", localhost_v4, "for another name",
       ""},
      {"[::1] against an IPv6 entry", Family::Ipv6, "[::1]", v6_only, "", ""},
      {"::1 against an IPv6 entry", Family::Ipv6, "::1", v6_only, "", ""},
      {"IP-only 127.0.0.1", Family::Ipv4, "127.0.0.1", v4_only, "", ""},
      {"IP-only 127.0.0.1 for the name localhost", Family::Ipv4, "localhost", v4_only,
       "for another name", "localhost"},
      {"127.0.0.1 against only ::1", Family::Ipv4, "127.0.0.1", v6_only, "for another name", ""},
      {"another name", Family::Ipv4, "localhost", other_name, "for another name", "localhost"},
      {"expired", Family::Ipv4, "127.0.0.1", expired, "expired or not yet valid", ""},
      {"not yet valid", Family::Ipv4, "localhost", not_yet_valid, "expired or not yet valid",
       "localhost"},
      {"client authentication only", Family::Ipv4, "127.0.0.1", client_auth_only, "not trusted",
       ""},
      {"server authentication", Family::Ipv4, "localhost", server_auth, "", "localhost"},
      {"wildcards for a bare name", Family::Ipv4, "localhost", wildcard_tld, "for another name",
       "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server(c.family);
    server.StepTimeout(3000);
    server.ShowIdentity(c.identity);
    server.Greet().Expect("AUTH TLS").Reply("234 Proceed").StartTls();
    const bool accepted = *c.reason == '\0';
    if (accepted) ProtectedLogon(server).Expect("QUIT").Reply("221 Bye");
    auto session = ftptest::MakeTestSession();
    CLogonSettings s = Settings(server, CTlsSettings::Explicit, std::string("ftpes://") + c.host);
    s.Tls.Pin.clear();
    s.Tls.CaFile = ca;
    EXPECT_EQ(session->Login(s), accepted) << session->LastError();
    if (!accepted) {
      EXPECT_TRUE(Contains(session->LastError(), c.reason)) << session->LastError();
      EXPECT_FALSE(session->IsConnected());
    }
    session.reset();
    EXPECT_TRUE(server.Finish(3000)) << server.Report();
    ASSERT_EQ(server.TlsServerNames().size(), 1u);
    EXPECT_EQ(server.TlsServerNames()[0], c.sni);
    if (!accepted) {
      EXPECT_EQ(server.Commands(), std::vector<std::string>{"AUTH TLS"});
    }
  }
}

// A pin, once set, is checked with verification on or off: off leaves out
// the chain and the name only.
TEST_F(TlsScripted, PinCheckedWithVerificationOnOrOff) {
  ftptest::CertificateSpec spec;
  spec.AltNames = "DNS:files.example.com";
  const auto identity = std::make_shared<const ftptest::TestIdentity>(spec);
  struct Case {
    const char* label;
    bool verify;
    std::string pin;
    const char* reason;
  };
  const Case cases[] = {
      {"verification off, another key pinned", false, std::string(64, 'a'),
       "does not match the pin"},
      {"verification on, another key pinned", true, std::string(64, 'a'), "does not match the pin"},
      {"verification off, the key pinned", false, identity->Pin(), ""},
      {"verification on, the key pinned (untrusted CA, other name)", true, identity->Pin(), ""},
      {"verification off, no pin", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server;
    server.StepTimeout(3000);
    server.ShowIdentity(identity);
    server.Greet().Expect("AUTH TLS").Reply("234 Proceed").StartTls();
    const bool accepted = *c.reason == '\0';
    if (accepted) ProtectedLogon(server).Expect("QUIT").Reply("221 Bye");
    auto session = ftptest::MakeTestSession();
    CLogonSettings s = Settings(server, CTlsSettings::Explicit, "localhost");
    s.Tls.Pin = c.pin;
    s.Tls.Verify = c.verify;
    EXPECT_EQ(session->Login(s), accepted) << session->LastError();
    if (!accepted) {
      EXPECT_TRUE(Contains(session->LastError(), c.reason)) << session->LastError();
      EXPECT_EQ(server.Commands().size(), 1u);
    }
    session.reset();
    EXPECT_TRUE(server.Finish(3000)) << server.Report();
  }
}

// Through a firewall scheme TLS is spoken with the firewall, the host the
// control connection reaches: its certificate is checked against that name,
// not the server's behind it.
TEST_F(TlsScripted, FirewallSchemeSpeaksTlsWithTheFirewall) {
  ftptest::TempDir dir;
  const std::string ca = dir / "ca.pem";
  ftptest::WriteFile(ca, TestCertificate::Pem());
  ScriptedServer firewall;
  firewall.Greet()
      .Expect("AUTH TLS")
      .Reply("234 Proceed")
      .StartTls()
      .Expect("USER fwuser")
      .Reply("331 Password")
      .Expect("PASS fwpass")
      .Reply("230 In")
      .Expect("SITE files.example")
      .Reply("331 Now the server")
      .Expect("USER alice")
      .Reply("331 Password")
      .Expect("PASS secret")
      .Reply("230 In")
      .Expect("PBSZ 0")
      .Reply("200 ok")
      .Expect("PROT P")
      .Reply("200 ok")
      .Expect("PWD")
      .Reply("257 \"/\" is current")
      .Expect("CWD /")
      .Reply("250 ok")
      .Expect("QUIT")
      .Reply("221 Bye");
  CLogonSettings s("ftpes://files.example", 21, "alice", "secret", "");
  s.FirewallHost = ScriptedServer::Host();
  s.FirewallPort = firewall.Port();
  s.FirewallUser = "fwuser";
  s.FirewallPassword = "fwpass";
  s.FirewallType = nsFTP::SiteHost;
  s.Tls.CaFile = ca;
  auto session = ftptest::MakeTestSession();
  EXPECT_TRUE(session->Login(s)) << session->LastError();
  session.reset();
  EXPECT_TRUE(firewall.Finish()) << firewall.Report();
}

TEST_F(TlsScripted, ImplicitTlsFromTheFirstByte) {
  ScriptedServer server;
  ProtectedLogon(server.StartTls().Greet()).Expect("QUIT").Reply("221 Bye");
  auto session = ftptest::MakeTestSession();
  EXPECT_TRUE(session->Login(Settings(server, CTlsSettings::Implicit)));
  EXPECT_TRUE(session->ControlSecured());
  session.reset();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// Lines a man in the middle slips in after 234, before the handshake, must
// not be read as replies inside TLS (here it would answer USER with 230 and
// skip the password).
TEST_F(TlsScripted, LinesBeforeTheHandshakeAreDropped) {
  ScriptedServer server;
  server.Greet().Expect("AUTH TLS").Raw("234 Proceed\r\n230 Injected\r\n").StartTls();
  ProtectedLogon(server).Expect("QUIT").Reply("221 Bye");
  auto session = ftptest::MakeTestSession();
  EXPECT_TRUE(session->Login(Settings(server, CTlsSettings::Explicit)));
  session.reset();
  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.Commands(),
            (std::vector<std::string>{"AUTH TLS", "USER alice", "PASS secret", "PBSZ 0", "PROT P",
                                      "PWD", "CWD /", "QUIT"}));
}

TEST_F(TlsScripted, RefusedProtPFailsTheLogon) {
  for (const char* refusal : {"PBSZ", "PROT"}) {
    SCOPED_TRACE(refusal);
    ScriptedServer server;
    server.Greet()
        .Expect("AUTH TLS")
        .Reply("234 Proceed")
        .StartTls()
        .Expect("USER alice")
        .Reply("331 Password")
        .Expect("PASS secret")
        .Reply("230 In");
    if (std::string(refusal) == "PBSZ") {
      server.Expect("PBSZ 0").Reply("502 No PBSZ");
    } else {
      server.Expect("PBSZ 0").Reply("200 ok").Expect("PROT P").Reply("536 No protection");
    }
    server.Expect("QUIT").Reply("221 Bye");
    auto session = ftptest::MakeTestSession();
    EXPECT_FALSE(session->Login(Settings(server, CTlsSettings::Explicit)));
    EXPECT_FALSE(session->IsConnected());
    EXPECT_TRUE(Contains(session->LastError(), std::string("refused ") + refusal))
        << session->LastError();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

// Under PROT P the listing comes through TLS, the handshake starting after
// the server took LIST; a data connection that stays plain is refused and
// its bytes are never taken for the listing.
TEST_F(TlsScripted, DataConnectionsUnderProtP) {
  const std::string line = "-rw-r--r--   1 u  g   5 Jan 02  2020 secret.txt\r\n";
  for (const bool tls_data : {true, false}) {
    SCOPED_TRACE(tls_data ? "TLS data connection" : "plain data connection");
    ScriptedServer server;
    server.Greet().Expect("AUTH TLS").Reply("234 Proceed").StartTls();
    ProtectedLogon(server).ExpectPasv().Expect("LIST").Reply("150 Here it comes");
    if (tls_data) server.DataStartTls();
    server.DataSend(line).DataClose().Reply("226 Done").Expect("QUIT").Reply("221 Bye");
    auto session = ftptest::MakeTestSession();
    ASSERT_TRUE(session->Login(Settings(server, CTlsSettings::Explicit)));
    nsFTP::TFileStatusList list;
    EXPECT_EQ(session->ListDirectory("", list, true), tls_data);
    if (tls_data) {
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0]->Name, "secret.txt");
      EXPECT_TRUE(session->LastError().empty());
    } else {
      EXPECT_TRUE(list.empty());
      EXPECT_TRUE(Contains(session->LastError(), "TLS: handshake failed")) << session->LastError();
      // The final reply was read: the session goes on.
      EXPECT_TRUE(session->IsConnected());
    }
    session.reset();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

// Every data connection resumes the control connection's session, also
// when the server issues tickets only at the control connection's
// handshake (as vsftpd with TLS 1.3 may) or at each data connection's, and
// by TLS 1.2 session ID.
TEST_F(TlsScripted, EveryDataConnectionResumesTheControlSession) {
  // -2: TLS 1.2 with session IDs.
  for (const int data_tickets : {0, 1, -1, -2}) {
    SCOPED_TRACE("tickets on data connections: " + std::to_string(data_tickets));
    ScriptedServer server;
    if (data_tickets == -2) {
      server.Tls12SessionIds();
    } else {
      server.DataTickets(data_tickets);
    }
    server.Greet().Expect("AUTH TLS").Reply("234 Proceed").StartTls();
    ProtectedLogon(server);
    constexpr int kListings = 5;
    for (int i = 0; i < kListings; ++i) {
      server.ExpectPasv()
          .Expect("LIST")
          .Reply("150 Here it comes")
          .DataStartTls()
          .DataSend("-rw-r--r--   1 u  g   5 Jan 02  2020 a.txt\r\n")
          .DataClose()
          .Reply("226 Done");
    }
    server.Expect("QUIT").Reply("221 Bye");
    auto session = ftptest::MakeTestSession();
    ASSERT_TRUE(session->Login(Settings(server, CTlsSettings::Explicit)));
    for (int i = 0; i < kListings; ++i) {
      nsFTP::TFileStatusList list;
      EXPECT_TRUE(session->ListDirectory("", list, true)) << session->LastError();
    }
    session.reset();
    EXPECT_TRUE(server.Finish()) << server.Report();
    EXPECT_EQ(server.TlsDataResumptions(), std::vector<bool>(kListings, true));
  }
}

// In active mode the server connects, and the client still starts TLS as
// the TLS client.
TEST_F(TlsScripted, ActiveDataConnectionUnderProtP) {
  ScriptedServer server;
  server.Greet().Expect("AUTH TLS").Reply("234 Proceed").StartTls();
  ProtectedLogon(server)
      .ExpectPort()
      .Expect("LIST")
      .Reply("150 Here it comes")
      .DataStartTls()
      .DataSend("-rw-r--r--   1 u  g   5 Jan 02  2020 a.txt\r\n")
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Reply("221 Bye");
  auto session = ftptest::MakeTestSession();
  ASSERT_TRUE(session->Login(Settings(server, CTlsSettings::Explicit)));
  nsFTP::TFileStatusList list;
  EXPECT_TRUE(session->ListDirectory("", list, false)) << session->LastError();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->Name, "a.txt");
  session.reset();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// A server that trickles its handshake a byte at a time, each well within
// the time-out, is given the reply deadline for the whole handshake, on the
// control connection and on a data connection alike.
TEST_F(TlsScripted, TricklingHandshakeEndsAtTheReplyDeadline) {
  constexpr int kTrickleMs = 20;  // a handshake of ~1 KiB would take ~20 s
  for (const bool data : {false, true}) {
    SCOPED_TRACE(data ? "data connection" : "control connection");
    ScriptedServer server;
    server.StepTimeout(3000);
    server.Greet().Expect("AUTH TLS").Reply("234 Proceed").StartTls(data ? 0 : kTrickleMs);
    if (data) {
      ProtectedLogon(server)
          .ExpectPasv()
          .Expect("LIST")
          .Reply("150 Here it comes")
          .DataStartTls(kTrickleMs);
    }
    // A deadline of three time-outs: 300 ms.
    auto session = ftptest::MakeTestSession(std::chrono::milliseconds(100));
    const bool logged_on = session->Login(Settings(server, CTlsSettings::Explicit));
    if (data) {
      ASSERT_TRUE(logged_on) << session->LastError();
      nsFTP::TFileStatusList list;
      EXPECT_FALSE(session->ListDirectory("", list, true));
    } else {
      EXPECT_FALSE(logged_on);
      EXPECT_FALSE(session->IsConnected());
    }
    EXPECT_TRUE(Contains(session->LastError(), "TLS: handshake failed (time-out)"))
        << session->LastError();
    session.reset();
    server.Finish(3000);
  }
}

// Zeros in bulks, as a file endpoint supplies them.
class BulkZeros : public nsFTP::ITransferNotification {
 public:
  explicit BulkZeros(std::size_t total) : Left(total) {}
  void AcceptBlock(const std::vector<char>&, std::int32_t) override {}
  void SupplyBlock(std::vector<char>&, std::size_t& count) override { count = 0; }
  bool HandlesBulk() const override { return true; }
  std::size_t SupplyBulk(char* data, std::size_t capacity) override {
    const std::size_t count = std::min(capacity, Left);
    std::fill_n(data, count, '\0');
    Left -= count;
    return count;
  }

 private:
  std::size_t Left;
};

class TlsScriptedData : public ftptest::ScriptedSessionTest {
 protected:
  void SetUp() override {
    if (!TestCertificate::Available()) GTEST_SKIP() << "no TLS for tests in this build";
    ScriptedSessionTest::SetUp();
    server.StepTimeout(5000);
    server.Expect("AUTH TLS").Reply("234 Proceed").StartTls();
    ProtectedLogon(server);
  }
  bool LogOn() { return client->Login(Settings(server, CTlsSettings::Explicit)); }
  bool Store(nsFTP::ITransferNotification& source) {
    const nsFTP::CTransferType binary{nsFTP::CTransferType::Image, nsFTP::CTransferType::NonPrint};
    return client->RunDataCommand(record, nsFTP::Store, "f", binary, true, 0, source);
  }
};

// Every byte went out, then the server cut the connection instead of
// closing it: not all was taken, whatever the final reply says.
TEST_F(TlsScriptedData, UploadCutByTheServerFails) {
  server.Expect("TYPE I")
      .Reply("200 ok")
      .ExpectPasv()
      .Expect("STOR f")
      .Reply("150 Send it")
      .DataStartTls()
      .DataHold(300)
      .DataReset()
      .Reply("226 Stored")
      .Expect("NOOP")
      .Reply("200 NOOP ok");
  ASSERT_TRUE(LogOn()) << client->LastError();
  ftptest::BytesSource source(ftptest::PatternBytes(3000));
  EXPECT_FALSE(Store(source));
  const auto errors = observer.Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_TRUE(Contains(errors.back().Message, "reset before all data was taken"))
      << errors.back().Message;
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// The server's reader stopped reading: the upload waits for room and sees
// the stop while it waits, instead of a send that fails after the time-out.
TEST_F(TlsScriptedData, StopWhileTheReaderStoppedReading) {
  server.Expect("TYPE I")
      .Reply("200 ok")
      .ExpectPasv()
      .Expect("STOR f")
      .Reply("150 Send it")
      .DataStartTls()
      .DataHold(1500)
      .Reply("226 Stored")
      .Expect("NOOP")
      .Reply("200 NOOP ok");
  client->SetTimeout(std::chrono::milliseconds(2000));
  ASSERT_TRUE(LogOn()) << client->LastError();
  BulkZeros source(std::size_t{1} << 30);
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    // Long enough for every buffer on the way to fill.
    for (int i = 0; i < 50 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    record.Stop = true;
  });
  const bool stored = Store(source);
  done = true;
  stopper.join();
  // A stop is never a success, and it was seen while waiting for room: no
  // send ran into the time-out.
  EXPECT_FALSE(stored);
  for (const auto& error : observer.Errors()) {
    EXPECT_EQ(error.Message.find("imeout"), std::string::npos) << error.Message;
  }
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST(TlsHostPrefix, TakenOffInAnyLetterCase) {
  struct Case {
    const char* host;
    const char* left;
    std::int32_t mode;
    bool taken;
  };
  const Case cases[] = {
      {"ftpes://files.example", "files.example", CTlsSettings::Explicit, true},
      {"FTPES://files.example/", "files.example", CTlsSettings::Explicit, true},
      {"Ftps://127.0.0.1", "127.0.0.1", CTlsSettings::Implicit, true},
      {"ftp://files.example", "ftp://files.example", CTlsSettings::None, false},
      {"files.example", "files.example", CTlsSettings::None, false},
      {"ftps:/x", "ftps:/x", CTlsSettings::None, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::string host = c.host;
    std::int32_t mode = CTlsSettings::None;
    EXPECT_EQ(nsFTP::CFTPClient::TakeTlsPrefix(host, mode), c.taken);
    EXPECT_EQ(host, c.left);
    EXPECT_EQ(mode, c.mode);
  }
}

}  // namespace
