// The exports over IPv6: each real server listening on ::1 only, reached by
// its literal address with and without brackets.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <iostream>
#include <string>

#include "ServerTest.h"
#include "ftpbridge.h"
#include "support/FullBacklog.h"
#include "support/RealServer.h"
#include "support/TempDir.h"

namespace {

using ftpit::Ended;

// Carries only the server's name. The test starts its own server because it has to listen on ::1,
// and it makes its own session for each form of the address.
class OverIpv6 : public ::testing::TestWithParam<std::string> {};

TEST_P(OverIpv6, LogonListGetAndPut) {
  if (!ftptest::HasIpv6Loopback()) {
    GTEST_SKIP() << "this machine has no IPv6 loopback (::1): IPv6 not tried";
  }
  if (std::string why = ftptest::RealServer::Unavailable(GetParam()); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ftptest::RealServer real(GetParam(), "good", "::1");
  ASSERT_TRUE(real.Running()) << real.Error();
  ftptest::TempDir local;

  const std::string seed = ftpit::Pattern(70000, 6);
  const std::string on_disk = real.Root() + "/seed six.bin";
  ASSERT_TRUE(ftptest::WriteFile(ftptest::Utf8Path(on_disk), seed)) << on_disk;
#ifndef _WIN32
  // Run as root, the test would leave the seeded file owned by root, so it is handed to the
  // account that logs in. Other users may not chown, and an account not found here leaves the
  // owner as it is.
  if (::geteuid() == 0) {
    if (const passwd* pw = ::getpwnam(ftptest::RealServer::User())) {
      ASSERT_EQ(::chown(on_disk.c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
  }
#endif

  // Both rounds use the same server and local folder, so the files they write need names of their
  // own.
  for (const char* host : {"::1", "[::1]"}) {
    SCOPED_TRACE(host);
    ftpbridge_handle session = getCFtpClient();
    ASSERT_TRUE(login(session, host, real.Port(), ftptest::RealServer::User(),
                      ftptest::RealServer::Password()));
    EXPECT_TRUE(IsConnected(session));

    FileListEntry rows[16];
    const std::int32_t count = getFtpFileListN(session, "/", rows, 16);
    bool listed = false;
    // Looks for the name instead of checking the count, since the second round also finds the
    // first round's upload. A count of zero or less skips the loop and leaves listed false.
    for (std::int32_t i = 0; i < count; ++i) {
      if (std::strcmp(rows[i].Name, "seed six.bin") == 0) {
        listed = true;
        EXPECT_EQ(rows[i].Size, 70000);
      }
    }
    EXPECT_TRUE(listed) << count << " rows";

    // The first character of the host picks the suffix: "::1" gives "copy a" and "[::1]" gives
    // "copy b". The second download therefore finds no earlier copy to continue.
    const std::string copy = local / (std::string("copy ") + (host[0] == '[' ? "b" : "a"));
    std::int32_t channel = 0;
    ASSERT_TRUE(DownloadFile(session, "/seed six.bin", copy.c_str(), &channel));
    const Ended down = ftpit::WaitForEnd(session, channel);
    EXPECT_EQ(down.status, FTPBRIDGE_STATUS_SUCCEEDED);
    EXPECT_TRUE(ftpit::SameBytes(ftptest::ReadFile(ftptest::Utf8Path(copy)), seed));

    const std::string source = local / "source.bin";
    // Another seed for each round, so the bytes left by the first upload cannot pass for the
    // second.
    const std::string sent = ftpit::Pattern(50000, host[0] == '[' ? 8 : 7);
    ASSERT_TRUE(ftptest::WriteFile(ftptest::Utf8Path(source), sent)) << source;
    // The leading slash serves twice: it makes the path absolute for the server and joins it to
    // Root() for the check on disk.
    const std::string remote = std::string("/up ") + (host[0] == '[' ? "b" : "a") + ".bin";
    ASSERT_TRUE(UploadFile(session, source.c_str(), remote.c_str(), &channel));
    const Ended up = ftpit::WaitForEnd(session, channel);
    EXPECT_EQ(up.status, FTPBRIDGE_STATUS_SUCCEEDED);
    EXPECT_TRUE(ftpit::SameBytes(ftptest::ReadFile(ftptest::Utf8Path(real.Root() + remote)), sent));
    releaseCFtpClient(session);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, OverIpv6, ::testing::ValuesIn(ftptest::RealServer::Names()),
                         ::ftpit::ServerName);

}  // namespace
