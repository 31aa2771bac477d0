// FEAT, SIZE, MDTM and MLST against the real servers: what each offers and
// what it says about one file. The file is made sparse and dated with POSIX
// calls; the real servers do not run under the Windows build anyway.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/DataTestKit.h"
#include "support/RealServer.h"

namespace {

using nsFTP::CFTPFileStatus;

// 5368709127 bytes, beyond 32 bits. The shift needs the 64-bit operand, since 5 << 30 would
// overflow an int.
constexpr std::int64_t kSize = (std::int64_t{5} << 30) + 7;  // sparse on disk
constexpr std::int64_t kTime = 1234567890;                   // 2009-02-13 23:31:30 UTC

class RealServerFacts : public ::testing::TestWithParam<std::string> {};

TEST_P(RealServerFacts, SizeTimeAndFactsOfOneFile) {
  // A server that is not available on this machine skips the test, while one that is available but
  // does not run fails it.
  if (auto why = ftptest::RealServer::Unavailable(GetParam()); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ftptest::RealServer& server = ftptest::RealServer::Shared(GetParam());
  ASSERT_TRUE(server.Running()) << server.Error();
  const std::string path = server.Root() + "/facts-huge.bin";
  ftptest::WriteFile(path, "");
  ASSERT_EQ(::truncate(path.c_str(), kSize), 0);
  // The first entry is the access time, the second the modification time. They are set after
  // truncate, which would itself renew the modification time.
  const timespec times[2] = {{kTime, 0}, {kTime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  auto client = ftptest::MakeTestSession(std::chrono::seconds(5));
  ASSERT_TRUE(client->Login(
      nsFTP::CLogonSettings(server.Host(), server.Port(), server.User(), server.Password(), "")));
  const nsFTP::CServerFeatures& features = client->Features();
  // vsftpd is expected to offer no MLST. The GetFileInfo checks below are the same for each
  // server, so there the size and the exact time must be obtained without it.
  EXPECT_EQ(features.Mlst, GetParam() != "vsftpd");
  EXPECT_TRUE(features.Size);
  EXPECT_TRUE(features.Mdtm);
  EXPECT_TRUE(features.RestStream);

  // Image type comes first because the answer to SIZE depends on the transfer type, and some
  // servers refuse it in ASCII.
  ASSERT_EQ(client->SetTransferType({nsFTP::CTransferType::Image, nsFTP::CTransferType::NonPrint}),
            nsFTP::Accepted);
  std::int64_t size = 0;
  ASSERT_EQ(client->GetFileSize("facts-huge.bin", size), nsFTP::Accepted);
  EXPECT_EQ(size, kSize);
  std::int64_t seconds = 0;
  ASSERT_EQ(client->GetModificationTime("facts-huge.bin", seconds), nsFTP::Accepted);
  EXPECT_EQ(seconds, kTime);
  EXPECT_EQ(client->GetModificationTime("missing.bin", seconds), nsFTP::Refused);

  CFTPFileStatus status;
  ASSERT_EQ(client->GetFileInfo("facts-huge.bin", status), nsFTP::Accepted);
  EXPECT_EQ(status.Name, "facts-huge.bin");
  EXPECT_EQ(status.Kind, CFTPFileStatus::KindFile);
  EXPECT_EQ(status.Size, kSize);
  EXPECT_EQ(status.TimeKind, CFTPFileStatus::TimeExact);
  EXPECT_EQ(status.Time, kTime);
  EXPECT_EQ(client->GetFileInfo("missing.bin", status), nsFTP::Refused);
  // The refusals above must leave no reply unread, or this NOOP would receive it.
  EXPECT_EQ(client->Noop(), nsFTP::Accepted);
}

INSTANTIATE_TEST_SUITE_P(Facts, RealServerFacts, ::testing::ValuesIn(ftptest::RealServer::Names()),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Test names may hold only letters, digits and underscores, so "a-b"
                           // becomes "a_b".
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
#endif  // _WIN32
