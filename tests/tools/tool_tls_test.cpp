// The tool over TLS against pyftpdlib requiring explicit TLS (and vsftpd's
// implicit form when the run may start it): the URL schemes and --tls, the
// trust options, and what happens without trust.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ToolFixture.h"

namespace {

using tooltest::Pattern;
using tooltest::ReadFile;
using tooltest::WriteFile;

// The pin of a PEM certificate, by openssl, as a user would compute it
// (under Wine, where no Linux command can run, as ftp-server computed it).
std::string PinOf(const std::string& certificate) {
#ifdef _WIN32
  std::string pin = ReadFile(certificate.substr(0, certificate.rfind('.')) + ".pin");
  pin.resize(std::min<std::size_t>(pin.size(), 64));
  return pin;
#endif
  const std::string command = "openssl x509 -in '" + certificate +
                              "' -pubkey -noout | openssl pkey -pubin -outform der | "
                              "openssl dgst -sha256 -r";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char hex[65] = {};
  if (pipe == nullptr || std::fread(hex, 1, 64, pipe.get()) != 64) return "";
  return hex;
}

class ToolOverTls : public tooltest::ToolServerTest {
 protected:
  static void SetUpTestSuite() { Server = std::make_unique<ftptest::RealServer>("pyftpdlib-tls"); }

  std::string TlsUrl(const std::string& scheme, const std::string& name) const {
    std::string url = Url(name);
    return scheme + url.substr(std::string("ftp://").size());
  }
};

TEST_F(ToolOverTls, SchemesAndTrustOptions) {
  const std::string bytes = Pattern(300000);
  WriteFile(OnServer("file.bin"), bytes);
  const std::string ca = Server->CaFile();
  const std::string pin = PinOf(Server->CertificateFile());
  ASSERT_EQ(pin.size(), 64u);
  struct Case {
    const char* label;
    std::vector<std::string> args;  // before the URL
    std::string scheme;
    bool warns;
  };
  const Case cases[] = {
      {"ftpes:// with --cacert", {"--cacert", ca}, "ftpes://", false},
      {"ftp:// with --tls", {"--tls", "--cacert", ca}, "ftp://", false},
      {"pin alone", {"--pin", pin}, "ftpes://", false},
      {"--insecure", {"--insecure"}, "ftpes://", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string local = "copy" + std::to_string(n++) + ".bin";
    std::vector<std::string> args{"get", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(TlsUrl(c.scheme, "file.bin"));
    args.push_back(OnLocal(local).string());
    auto r = Run(args);
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_TRUE(ReadFile(OnLocal(local)) == bytes);
    EXPECT_EQ(r.Err.find("warning: --insecure") != std::string::npos, c.warns) << r.Err;
  }
}

TEST_F(ToolOverTls, RefusesWithoutTrustOrTls) {
  WriteFile(OnServer("file.bin"), "data");
  // No trust: the logon never happens and nothing is written; the library's
  // reason tells a refused certificate from a server out of reach.
  auto r = Run({"get", "-q", TlsUrl("ftpes://", "file.bin"), OnLocal("a.bin").string()});
  EXPECT_EQ(r.ExitStatus, 7) << r.Err;
  EXPECT_NE(r.Err.find("TLS: server certificate not trusted"), std::string::npos) << r.Err;
  EXPECT_FALSE(std::filesystem::exists(OnLocal("a.bin")));
  // A wrong pin is refused even with the CA trusted.
  r = Run({"get", "-q", "--cacert", Server->CaFile(), "--pin", std::string(64, 'A'),
           TlsUrl("ftpes://", "file.bin"), OnLocal("a.bin").string()});
  EXPECT_NE(r.ExitStatus, 0);
  // Trust options without TLS, and a malformed pin, are usage errors.
  r = Run({"get", "-q", "--cacert", Server->CaFile(), Url("file.bin"), OnLocal("a.bin").string()});
  EXPECT_EQ(r.ExitStatus, 2) << r.Err;
  r = Run({"get", "-q", "--pin", "abc", TlsUrl("ftpes://", "file.bin"), OnLocal("a.bin").string()});
  EXPECT_EQ(r.ExitStatus, 2) << r.Err;
  // The server refuses plain logons: without --tls it is a logon refusal.
  r = Run({"get", "-q", Url("file.bin"), OnLocal("a.bin").string()});
  EXPECT_EQ(r.ExitStatus, 4) << r.Err;
}

}  // namespace
