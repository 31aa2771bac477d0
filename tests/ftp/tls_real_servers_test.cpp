// Certificates against the real TLS servers: each server shows one signed
// by the test CA that the logon trusts, for another name, expired, not yet
// valid, for client authentication only, or for addresses alone (on
// 127.0.0.1 and ::1, the host given with and without brackets). The reason
// is kept for the caller.
#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ftp/FTPClient.h"
#include "support/RealServer.h"
#include "support/ServerOnItsThread.h"
#include "support/TestSession.h"

namespace {

using ftptest::RealServer;

using ftptest::ServerOnItsThread;

// One server showing one certificate, and the hosts logged on to it: the
// reason each logon fails with ("" when it logs on).
struct Logon {
  const char* host;
  const char* reason;
};
struct Case {
  const char* certificate;
  const char* address;
  std::vector<Logon> logons;
};
const Case kCases[] = {
    {"wrongname", "127.0.0.1", {{"127.0.0.1", "TLS: server certificate is for another name"}}},
    {"expired", "127.0.0.1", {{"127.0.0.1", "TLS: server certificate expired"}}},
    {"notyetvalid",
     "127.0.0.1",
     {{"localhost", "TLS: server certificate expired or not yet valid"}}},
    {"clientauth", "127.0.0.1", {{"127.0.0.1", "TLS: server certificate not trusted"}}},
    // Issued for 127.0.0.1 and localhost only.
    {"good",
     "::1",
     {{"[::1]", "TLS: server certificate is for another name"},
      {"::1", "TLS: server certificate is for another name"}}},
    {"ipv6only", "::1", {{"[::1]", ""}, {"::1", ""}}},
    {"ipv4only",
     "127.0.0.1",
     {{"127.0.0.1", ""}, {"localhost", "TLS: server certificate is for another name"}}},
};

struct Refusal {
  Refusal(const std::string& name, const Case& c)
      : trace(name + " " + c.certificate + " on " + c.address),
        c(&c),
        server(name, c.certificate, c.address) {}
  std::string trace;
  const Case* c;
  ServerOnItsThread server;
};

// The servers start (in the background) before the first test of the
// process runs, when the refusal test is among those that will run, and
// stop after the last.
class RefusalServers : public ::testing::Environment {
 public:
  static std::list<Refusal>& Refusals() {
    static std::list<Refusal> runs;
    return runs;
  }
  static void Start() {
    if (!Refusals().empty()) return;
    for (const std::string& name : RealServer::TlsNames()) {
      if (auto why = RealServer::Unavailable(name); !why.empty()) {
        std::cout << "skipping " << name << ": " << why << "\n";
        continue;
      }
      for (const Case& c : kCases) Refusals().emplace_back(name, c);
    }
  }
  void SetUp() override {
    const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
      const ::testing::TestSuite& suite = *all.GetTestSuite(i);
      for (int j = 0; j < suite.total_test_count(); ++j)
        if (suite.GetTestInfo(j)->should_run() && std::string(suite.name()) == "TlsRealServers" &&
            std::string(suite.GetTestInfo(j)->name()) == "EachCertificateIsJudgedForTheHost")
          Start();
    }
  }
  void TearDown() override {
    for (Refusal& run : Refusals()) run.server.Release();
    Refusals().clear();
  }
};
::testing::Environment* const kRefusalServers =
    ::testing::AddGlobalTestEnvironment(new RefusalServers);

struct Outcome {
  bool logged_on;
  bool connected;
  std::string error;
};

Outcome LogOn(const RealServer& server, const std::string& host) {
  auto session = ftptest::MakeTestSession(std::chrono::seconds(5));
  nsFTP::CLogonSettings settings(std::string("ftpes://") + host, server.Port(), RealServer::User(),
                                 RealServer::Password(), "");
  settings.Tls.CaFile = server.CaFile();
  const bool logged_on = session->Login(settings);
  return {logged_on, session->IsConnected(), session->LastError()};
}

// The logons run side by side: each waits on its own server.
TEST(TlsRealServers, EachCertificateIsJudgedForTheHost) {
  RefusalServers::Start();
  std::vector<std::future<Outcome>> outcomes;
  for (Refusal& run : RefusalServers::Refusals()) {
    RealServer& server = run.server.Get();
    ASSERT_TRUE(server.Running()) << run.trace << ": " << server.Error();
    for (const Logon& logon : run.c->logons) {
      outcomes.push_back(std::async(std::launch::async,
                                    [&server, host = logon.host] { return LogOn(server, host); }));
    }
  }
  std::size_t i = 0;
  for (Refusal& run : RefusalServers::Refusals()) {
    for (const Logon& logon : run.c->logons) {
      SCOPED_TRACE(run.trace + ", host " + logon.host);
      const Outcome outcome = outcomes[i++].get();
      const bool accepted = *logon.reason == '\0';
      EXPECT_EQ(outcome.logged_on, accepted) << outcome.error;
      EXPECT_EQ(outcome.connected, accepted);
      if (!accepted) {
        EXPECT_EQ(outcome.error.rfind(logon.reason, 0), 0u) << outcome.error;
      }
    }
  }
}

}  // namespace
