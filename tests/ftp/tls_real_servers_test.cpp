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

#include "ftp/FTPClient.h"
#include "support/RealServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::RealServer;

// Starting a server takes most of a second, so every server of the test
// starts at once, each from a thread of its own. The thread lives as long
// as its server: the server is stopped with the thread that started it
// (it is told to go when its parent goes).
class ServerOnItsThread {
 public:
  ServerOnItsThread(std::string name, std::string certificate)
      : thread_([this, name = std::move(name), certificate = std::move(certificate)] {
          RealServer server(name, certificate);
          started_.set_value(&server);
          stop_.get_future().wait();
        }),
        server_(started_.get_future()) {}
  ~ServerOnItsThread() {
    Release();
    thread_.join();
  }
  // Lets the server stop, without waiting for it.
  void Release() {
    if (!released_) stop_.set_value();
    released_ = true;
  }
  // Waits until the server greeted (or failed to start).
  RealServer& Get() { return *server_.get(); }

 private:
  std::promise<RealServer*> started_;
  std::promise<void> stop_;
  bool released_ = false;
  std::thread thread_;
  std::shared_future<RealServer*> server_;
};

TEST(TlsRealServers, WrongNameAndExpiredCertificatesAreRefused) {
  struct Case {
    const char* certificate;
    const char* reason;
  };
  static const Case cases[] = {
      {"wrongname", "TLS: server certificate is for another name"},
      {"expired", "TLS: server certificate expired"},
  };
  struct Run {
    Run(const std::string& name, const Case& c)
        : trace(name + " " + c.certificate), c(&c), server(name, c.certificate) {}
    std::string trace;
    const Case* c;
    ServerOnItsThread server;
  };
  std::list<Run> runs;
  for (const std::string& name : RealServer::TlsNames()) {
    if (auto why = RealServer::Unavailable(name); !why.empty()) {
      std::cout << "skipping " << name << ": " << why << "\n";
      continue;
    }
    for (const Case& c : cases)
      runs.emplace_back(name, c);
  }
  for (Run& run : runs) {
    SCOPED_TRACE(run.trace);
    RealServer& server = run.server.Get();
    ASSERT_TRUE(server.Running()) << server.Error();
    auto session = ftptest::MakeTestSession(std::chrono::seconds(5));
    nsFTP::CLogonSettings settings(std::string("ftpes://") + RealServer::Host(), server.Port(),
                                   RealServer::User(), RealServer::Password(), "");
    settings.Tls.CaFile = server.CaFile();
    EXPECT_FALSE(session->Login(settings));
    EXPECT_FALSE(session->IsConnected());
    EXPECT_EQ(session->LastError().rfind(run.c->reason, 0), 0u) << session->LastError();
  }
  for (Run& run : runs) run.server.Release();
}

}  // namespace
