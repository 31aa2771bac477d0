// Background channels against a real FTP server (pyftpdlib): stopping large
// transfers, releasing a session while its transfers run, and identifiers
// shared by all sessions of the process.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "background_helpers.h"
#include "library/BackgroundTransfersTestHooks.h"
#include "library/BackgroundTransfers.h"
#include "library/Frame.h"
#include "support/FdCount.h"
#include "support/RealServer.h"

namespace {

using bgtest::Handle;
using ftptest::RealServer;

class BackgroundRealServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (RealServer::Unavailable("pyftpdlib").empty()) Server = new RealServer("pyftpdlib");
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    if (Server == nullptr) GTEST_SKIP() << RealServer::Unavailable("pyftpdlib");
    ASSERT_TRUE(Server->Running()) << Server->Error();
  }

  static Handle LoggedOn() {
    Handle h = bgtest::NewHandle();
    EXPECT_TRUE(login(h.get(), RealServer::Host(), Server->Port(), RealServer::User(),
                      RealServer::Password()));
    return h;
  }
  static std::string Remote(const std::string& name) { return Server->Root() + "/" + name; }

  static RealServer* Server;
  bgtest::ScratchDir Dir;
};

RealServer* BackgroundRealServer::Server = nullptr;

constexpr std::uintmax_t kLarge = 512u << 20;

// Starts a download of big.bin or an upload of a local file of that size.
bool StartLarge(ftpbridge_handle h, bool download, const bgtest::ScratchDir& dir,
                std::int32_t& id) {
  return download ? DownloadFile(h, "big.bin", (dir / "down.bin").c_str(), &id)
                  : UploadFile(h, (dir / "big.bin").c_str(), "up.bin", &id);
}

TEST_F(BackgroundRealServer, StopEndsALargeTransferWithinOneTimeout) {
  ASSERT_TRUE(bgtest::SparseFile(Remote("big.bin"), kLarge));
  ASSERT_TRUE(bgtest::SparseFile(Dir / "big.bin", kLarge));
  Handle h = LoggedOn();
  for (bool download : {true, false}) {
    SCOPED_TRACE(download ? "download" : "upload");
    std::int32_t id = 0;
    ASSERT_TRUE(StartLarge(h.get(), download, Dir, id));
    ASSERT_TRUE(bgtest::PollUntil(h.get(), id, [](std::int32_t status, std::int64_t n) {
      return bgtest::Running(status) && n > 0;
    }));
    EXPECT_EQ(stopChannel(h.get(), id), 0);
    std::int64_t transferred = 0, remaining = 0;
    const std::int32_t status = bgtest::PollUntilEnded(
        h.get(), id, transferred, remaining, std::chrono::seconds(ftpbridge::kTimeoutSeconds + 5));
    EXPECT_EQ(status, FTPBRIDGE_STATUS_FAILED);
    EXPECT_LT(transferred, static_cast<std::int64_t>(kLarge));
    EXPECT_EQ(transferred + remaining, static_cast<std::int64_t>(kLarge));
  }
}

TEST_F(BackgroundRealServer, ReleaseWithTransfersRunningLeavesNothingRunning) {
  ASSERT_TRUE(bgtest::SparseFile(Remote("big.bin"), kLarge));
  ASSERT_TRUE(bgtest::SparseFile(Dir / "big.bin", kLarge));
  const std::size_t descriptors = ftptest::OpenDescriptorCount();
  const std::size_t threads = bgtest::ThreadCount();
  Handle h = LoggedOn();
  std::int32_t down = 0, up = 0;
  ASSERT_TRUE(StartLarge(h.get(), true, Dir, down));
  ASSERT_TRUE(StartLarge(h.get(), false, Dir, up));
  for (std::int32_t id : {down, up}) {
    ASSERT_TRUE(bgtest::PollUntil(h.get(), id, [](std::int32_t status, std::int64_t n) {
      return bgtest::Running(status) && n > 0;
    }));
  }
  h.reset();
  EXPECT_EQ(bgtest::ThreadCount(), threads);
  EXPECT_EQ(ftptest::OpenDescriptorCount(), descriptors);
  // Nobody writes the downloaded file any more.
  const auto size = std::filesystem::file_size(Dir / "down.bin");
  EXPECT_LT(size, kLarge);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(std::filesystem::file_size(Dir / "down.bin"), size);
}

// Identifiers come from one counter for all sessions, wrap from the top of
// the range to 1 and skip those still listed anywhere; a collected channel's
// identifier, or one of a released session, is free again.
TEST_F(BackgroundRealServer, IdentifiersAreUniqueAcrossSessions) {
  bgtest::WriteFile(Remote("small.bin"), "0123456789");
  Handle x = LoggedOn();
  Handle y = LoggedOn();
  int files = 0;
  auto start = [&](ftpbridge_handle h) {
    std::int32_t id = 0;
    const std::string local = Dir / ("f" + std::to_string(files++));
    EXPECT_TRUE(DownloadFile(h, "small.bin", local.c_str(), &id));
    return id;
  };
  auto collect = [&](ftpbridge_handle h, std::int32_t id) {
    std::int64_t transferred = 0, remaining = 0;
    EXPECT_EQ(bgtest::PollUntilEnded(h, id, transferred, remaining), FTPBRIDGE_STATUS_SUCCEEDED)
        << id;
  };

  ftpbridge::SetNextChannelId(1);
  const std::int32_t a = start(x.get());
  ftpbridge::SetNextChannelId(INT32_MAX);
  const std::int32_t b = start(y.get());
  const std::int32_t c = start(y.get());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, INT32_MAX);
  EXPECT_EQ(c, 2);
  // Another session's identifier is not this session's channel.
  std::int32_t transferred = 0, remaining = 0;
  EXPECT_EQ(getBytes(x.get(), &transferred, &remaining, b), FTPBRIDGE_STATUS_UNKNOWN);
  EXPECT_EQ(stopChannel(y.get(), a), -1);

  collect(x.get(), a);
  ftpbridge::SetNextChannelId(1);
  const std::int32_t d = start(x.get());
  EXPECT_EQ(d, 1);

  // y goes with b and c still listed: both identifiers are free again.
  y.reset();
  ftpbridge::SetNextChannelId(INT32_MAX);
  const std::int32_t e = start(x.get());
  const std::int32_t f = start(x.get());
  EXPECT_EQ(e, INT32_MAX);
  EXPECT_EQ(f, 2);
  for (std::int32_t id : {d, e, f}) collect(x.get(), id);
}

}  // namespace
