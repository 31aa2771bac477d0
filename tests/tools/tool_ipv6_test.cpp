// The tool against a server on the IPv6 loopback, named by an IPv6 URL.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ToolFixture.h"
#include "support/ClosedPort.h"
#include "support/FullBacklog.h"
#include "support/RealServer.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Pattern;
using tooltest::ReadFile;
using tooltest::RunTool;
using tooltest::WriteFile;

TEST(ToolOverIpv6, LsGetAndPutThroughABracketedUrl) {
  if (!ftptest::HasIpv6Loopback()) {
    GTEST_SKIP() << "this machine has no IPv6 loopback (::1): IPv6 not tried";
  }
  ftptest::RealServer server("pyftpdlib", "good", "::1");
  ASSERT_TRUE(server.Running()) << server.Error();
  const std::string base = "ftp://ftpuser:ftppass@[::1]:" + std::to_string(server.Port()) + "/";
  const std::string data = Pattern(100000);
  WriteFile(fs::path(server.Root()) / "six.bin", data);
  char pattern[] = "/tmp/ftpbridge-local-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path local = pattern;
  tooltest::ToolOptions options;
  options.WorkingFolder = local.string();

  auto ls = RunTool({"ls", base}, options);
  EXPECT_EQ(ls.ExitStatus, 0) << ls.Err;
  EXPECT_NE(ls.Out.find("six.bin"), std::string::npos) << ls.Out;

  auto get = RunTool({"get", base + "six.bin"}, options);
  EXPECT_EQ(get.ExitStatus, 0) << get.Err;
  EXPECT_TRUE(ReadFile(local / "six.bin") == data);

  WriteFile(local / "up.bin", data.substr(0, 5000));
  auto put = RunTool({"put", (local / "up.bin").string(), base + "up.bin"}, options);
  EXPECT_EQ(put.ExitStatus, 0) << put.Err;
  EXPECT_TRUE(ReadFile(fs::path(server.Root()) / "up.bin") == data.substr(0, 5000));

  std::error_code ignored;
  fs::remove_all(local, ignored);
}

// Messages name an IPv6 server as a URL does: in brackets, with its port.
TEST(ToolOverIpv6, MessagesBracketTheAddress) {
  if (!ftptest::HasIpv6Loopback()) {
    GTEST_SKIP() << "this machine has no IPv6 loopback (::1): IPv6 not tried";
  }
  const std::string port = std::to_string(ftptest::ClosedPort());
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : {
           Case{{"ls", "ftp://u:p@[::1]:" + port + "/"},
                "ftpbridge: cannot connect to [::1]:" + port + " ("},
           Case{{"ls", "--firewall-type", "5", "--firewall", "[::1]:" + port,
                 "ftp://u:p@[::1]:2121/"},
                "ftpbridge: cannot connect to the firewall [::1]:" + port + " ("},
       }) {
    auto r = RunTool(c.args);
    EXPECT_EQ(r.ExitStatus, 3) << r.Err;
    EXPECT_EQ(r.Err.rfind(c.message, 0), 0u) << r.Err;
  }
}

}  // namespace
