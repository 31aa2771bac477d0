// Files beyond the 32-bit range, and stopping transfers under way.
#include "ServerTest.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace ftpit {
namespace {

using LargeFiles = ServerTest;

// 3 * 2^30 bytes, above the largest signed 32-bit value, 2147483647.
constexpr std::int64_t kThreeGiB = 3221225472;

// The counts start at -1, which no real count can be, so values never filled in do not look like
// progress.
struct Progress64 {
  std::int32_t status = FTPBRIDGE_STATUS_UNKNOWN;
  std::int64_t transferred = -1;
  std::int64_t remaining = -1;
};

// Polls with getBytes64 until done(progress) or the channel ended (bounded).
template <typename Done>
Progress64 Poll64(ftpbridge_handle session, std::int32_t channel, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  Progress64 p;
  while (std::chrono::steady_clock::now() < deadline) {
    p.status = getBytes64(session, &p.transferred, &p.remaining, channel);
    // Every status but the two running ones counts as the end and returns before done is asked. A
    // caller that needs a running transfer must therefore check the result with Ended.
    if (p.status != FTPBRIDGE_STATUS_DOWNLOADING && p.status != FTPBRIDGE_STATUS_UPLOADING)
      return p;
    if (done(p)) return p;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Running out of time marks the test as failed but still returns the last progress, so the
  // caller's own checks run too.
  ADD_FAILURE() << "channel " << channel << " made no progress; status " << p.status;
  return p;
}

bool Ended(const Progress64& p) {
  return p.status != FTPBRIDGE_STATUS_DOWNLOADING && p.status != FTPBRIDGE_STATUS_UPLOADING;
}

TEST_P(LargeFiles, ThreeGiBSparseFileInListingAndProgress) {
  const std::string remote = Remote("sparse3g.bin");
  Seed(remote, "");
  // Growing the file writes no data; the added range reads as zeros.
  std::filesystem::resize_file(OnDisk(remote), kThreeGiB);
  ASSERT_TRUE(LogOn());

  const auto rows = List(Dir());
  const FileListEntry* row = FindRow(rows, "sparse3g.bin");
  ASSERT_NE(row, nullptr);
  // This table's Size has 32 bits, so 3221225472 is given as the largest value it can hold.
  EXPECT_EQ(row->Size, 2147483647);

  std::int32_t channel = 0;
  ASSERT_TRUE(DownloadFile(session_, remote.c_str(), Local("sparse.bin").c_str(), &channel));
  // Waits until both counts are filled in: 65536 transferred, for example, needs 3221159936
  // remaining.
  Progress64 running = Poll64(session_, channel, [](const Progress64& p) {
    return p.transferred > 0 && p.transferred + p.remaining == kThreeGiB;
  });
  ASSERT_FALSE(Ended(running)) << "status " << running.status;
  EXPECT_EQ(running.transferred + running.remaining, kThreeGiB);

  EXPECT_EQ(stopChannel(session_, channel), 0);
  // The condition is never true, so this polls until the channel has ended; stopChannel returning
  // 0 is not taken as the end.
  Progress64 end = Poll64(session_, channel, [](const Progress64&) { return false; });
  EXPECT_EQ(end.status, FTPBRIDGE_STATUS_FAILED);
  EXPECT_LT(end.transferred, kThreeGiB);
  EXPECT_EQ(end.transferred + end.remaining, kThreeGiB);
  // The partial file stays, and its length is exactly the count reported.
  EXPECT_EQ(ftptest::FileSize(Utf8Path(Local("sparse.bin"))), end.transferred);
}

TEST_P(LargeFiles, StopsALargeUpload) {
  constexpr std::int64_t kSize = std::int64_t{1} << 30;
  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("big.bin")), "")) << Local("big.bin");
  std::filesystem::resize_file(Local("big.bin"), kSize);
  const std::string remote = Remote("big.bin");
  ASSERT_TRUE(LogOn());

  std::int32_t channel = 0;
  ASSERT_TRUE(UploadFile(session_, Local("big.bin").c_str(), remote.c_str(), &channel));
  // One byte counted is enough: the stop has to hit an upload that is really sending, with most of
  // the 1 GiB still to go.
  Progress64 running =
      Poll64(session_, channel, [](const Progress64& p) { return p.transferred > 0; });
  ASSERT_FALSE(Ended(running)) << "status " << running.status;

  EXPECT_EQ(stopChannel(session_, channel), 0);
  Progress64 end = Poll64(session_, channel, [](const Progress64&) { return false; });
  EXPECT_EQ(end.status, FTPBRIDGE_STATUS_FAILED);
  EXPECT_LT(end.transferred, kSize);
  // The data connection was broken off: the server holds at most what was
  // counted as sent (bytes still under way are lost with the reset).
  const std::int64_t stored = ftptest::FileSize(Utf8Path(OnDisk(remote)));
  EXPECT_LE(stored, end.transferred);
}

FTPIT_INSTANTIATE(LargeFiles);

}  // namespace
}  // namespace ftpit
