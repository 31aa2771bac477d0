// Certificate refusals against the real TLS servers: each server shows a
// certificate for another name, then an expired one, both signed by the
// test CA that the logon trusts. The reason is kept for the caller.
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

struct Case {
  const char* certificate;
  const char* reason;
};
const Case kCases[] = {
    {"wrongname", "TLS: server certificate is for another name"},
    {"expired", "TLS: server certificate expired"},
};

struct Refusal {
  Refusal(const std::string& name, const Case& c)
      : trace(name + " " + c.certificate), c(&c), server(name, c.certificate) {}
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
            std::string(suite.GetTestInfo(j)->name()) ==
                "WrongNameAndExpiredCertificatesAreRefused")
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

Outcome LogOn(const RealServer& server) {
  auto session = ftptest::MakeTestSession(std::chrono::seconds(5));
  nsFTP::CLogonSettings settings(std::string("ftpes://") + RealServer::Host(), server.Port(),
                                 RealServer::User(), RealServer::Password(), "");
  settings.Tls.CaFile = server.CaFile();
  const bool logged_on = session->Login(settings);
  return {logged_on, session->IsConnected(), session->LastError()};
}

// The logons run side by side: each waits on its own server.
TEST(TlsRealServers, WrongNameAndExpiredCertificatesAreRefused) {
  RefusalServers::Start();
  std::vector<std::future<Outcome>> outcomes;
  for (Refusal& run : RefusalServers::Refusals()) {
    RealServer& server = run.server.Get();
    ASSERT_TRUE(server.Running()) << run.trace << ": " << server.Error();
    outcomes.push_back(std::async(std::launch::async, [&server] { return LogOn(server); }));
  }
  std::size_t i = 0;
  for (Refusal& run : RefusalServers::Refusals()) {
    SCOPED_TRACE(run.trace);
    const Outcome outcome = outcomes[i++].get();
    EXPECT_FALSE(outcome.logged_on);
    EXPECT_FALSE(outcome.connected);
    EXPECT_EQ(outcome.error.rfind(run.c->reason, 0), 0u) << outcome.error;
  }
}

}  // namespace
