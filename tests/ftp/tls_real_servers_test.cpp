// Certificate refusals against the real TLS servers: each server shows a
// certificate for another name, then an expired one, both signed by the
// test CA that the logon trusts. The reason is kept for the caller.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "ftp/FTPClient.h"
#include "support/RealServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::RealServer;

TEST(TlsRealServers, WrongNameAndExpiredCertificatesAreRefused) {
  struct Case {
    const char* certificate;
    const char* reason;
  };
  const Case cases[] = {
      {"wrongname", "TLS: server certificate is for another name"},
      {"expired", "TLS: server certificate expired"},
  };
  for (const std::string& name : RealServer::TlsNames()) {
    SCOPED_TRACE(name);
    if (auto why = RealServer::Unavailable(name); !why.empty()) {
      std::cout << "skipping " << name << ": " << why << "\n";
      continue;
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.certificate);
      RealServer server(name, c.certificate);
      ASSERT_TRUE(server.Running()) << server.Error();
      auto session = ftptest::MakeTestSession(std::chrono::seconds(5));
      nsFTP::CLogonSettings settings(std::string("ftpes://") + RealServer::Host(), server.Port(),
                                     RealServer::User(), RealServer::Password(), "");
      settings.Tls.CaFile = server.CaFile();
      EXPECT_FALSE(session->Login(settings));
      EXPECT_FALSE(session->IsConnected());
      EXPECT_EQ(session->LastError().rfind(c.reason, 0), 0u) << session->LastError();
    }
  }
}

}  // namespace
