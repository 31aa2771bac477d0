// Stops at seeded random points of downloads and uploads, on every real
// server, plain and over TLS: what the host polls is the truth. A stopped
// transfer ends 5 unless every byte had moved before the stop was seen; the
// count is what really moved (a download's local file holds exactly that
// much, a stopped upload leaves the server at most that much, never the
// whole file).
#include "ServerTest.h"

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ftpit {
namespace {

constexpr std::size_t kSize = 8u << 20;
constexpr int kStopsEachWay = 3;

struct Outcome {
  std::int32_t status = FTPBRIDGE_STATUS_UNKNOWN;
  std::int64_t transferred = -1;
  std::int64_t remaining = -1;
};

class StopTruth : public ServerTest {
 protected:
  // Polls until the count reaches stop_at (then asks the channel to stop) and
  // on until the channel ends; bounded.
  Outcome StopAt(std::int32_t channel, std::int64_t stop_at) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Outcome last;
    bool asked = false;
    while (std::chrono::steady_clock::now() < deadline) {
      last.status = getBytes64(session_, &last.transferred, &last.remaining, channel);
      if (last.status != FTPBRIDGE_STATUS_DOWNLOADING && last.status != FTPBRIDGE_STATUS_UPLOADING)
        return last;
      if (!asked && last.transferred >= stop_at) {
        EXPECT_EQ(stopChannel(session_, channel), 0);
        asked = true;
      }
    }
    ADD_FAILURE() << "channel " << channel << " did not end";
    return last;
  }

  // Where to stop: anywhere from before the first byte to beyond the last
  // (then the transfer ends whole before the stop is asked).
  std::int64_t NextStopPoint() {
    std::uniform_int_distribution<std::int64_t> at(0, static_cast<std::int64_t>(kSize) * 11 / 10);
    return at(random_);
  }

  std::mt19937_64 random_{std::hash<std::string>{}(GetParam()) ^ 0x5709u};
};

TEST_P(StopTruth, StoppedDownloadsEndFailedWithTheBytesThatMoved) {
  const std::string bytes = Pattern(kSize, 41);
  Seed(Remote("source.bin"), bytes);
  ASSERT_TRUE(LogOnPlainOrTls());
  for (int i = 0; i < kStopsEachWay; ++i) {
    const std::int64_t stop_at = NextStopPoint();
    SCOPED_TRACE("stop at " + std::to_string(stop_at));
    const std::string local = Local("down" + std::to_string(i) + ".bin");
    std::int32_t channel = 0;
    ASSERT_TRUE(DownloadFile(session_, Remote("source.bin").c_str(), local.c_str(), &channel));
    const Outcome end = StopAt(channel, stop_at);
    ASSERT_TRUE(end.status == FTPBRIDGE_STATUS_SUCCEEDED || end.status == FTPBRIDGE_STATUS_FAILED)
        << end.status;
    EXPECT_EQ(ftptest::FileSize(Utf8Path(local)), end.transferred);
    const std::string got = ftptest::ReadFile(Utf8Path(local));
    if (end.status == FTPBRIDGE_STATUS_SUCCEEDED) {
      EXPECT_TRUE(SameBytes(got, bytes));
    } else {
      EXPECT_LE(end.transferred, static_cast<std::int64_t>(kSize));
      EXPECT_TRUE(SameBytes(got, bytes.substr(0, got.size())));
    }
  }
}

TEST_P(StopTruth, StoppedUploadsEndFailedAndNeverLeaveAWholeFile) {
  const std::string bytes = Pattern(kSize, 42);
  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("source.bin")), bytes)) << Local("source.bin");
  ASSERT_TRUE(LogOnPlainOrTls());
  for (int i = 0; i < kStopsEachWay; ++i) {
    const std::int64_t stop_at = NextStopPoint();
    SCOPED_TRACE("stop at " + std::to_string(stop_at));
    const std::string remote = Remote("up" + std::to_string(i) + ".bin");
    std::int32_t channel = 0;
    ASSERT_TRUE(UploadFile(session_, Local("source.bin").c_str(), remote.c_str(), &channel));
    const Outcome end = StopAt(channel, stop_at);
    ASSERT_TRUE(end.status == FTPBRIDGE_STATUS_SUCCEEDED || end.status == FTPBRIDGE_STATUS_FAILED)
        << end.status;
    const std::string stored = ftptest::ReadFile(Utf8Path(OnDisk(remote)));
    if (end.status == FTPBRIDGE_STATUS_SUCCEEDED) {
      EXPECT_EQ(end.transferred, static_cast<std::int64_t>(kSize));
      EXPECT_TRUE(SameBytes(stored, bytes));
    } else {
      EXPECT_LT(end.transferred, static_cast<std::int64_t>(kSize));
      // Bytes still under way when the connection was reset are lost, never
      // more than were counted arrive.
      EXPECT_LE(static_cast<std::int64_t>(stored.size()), end.transferred);
      EXPECT_TRUE(SameBytes(stored, bytes.substr(0, stored.size())));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, StopTruth, ::testing::ValuesIn(::ftpit::PlainAndTlsServers()),
                         ::ftpit::ServerName);

}  // namespace
}  // namespace ftpit
