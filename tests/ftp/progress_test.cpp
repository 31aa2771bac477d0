/*
 * Checks the byte count and the status that a transfer publishes while it runs. The notification
 * object is first driven directly: blocks must add to the count and leave the status, and the
 * other events must set the status or leave both fields alone. The last test then runs a whole
 * download in a worker thread, while the test's own thread polls the same two fields and sets the
 * stop flag in the shared record.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ftp/DataTransferNotification.h"
#include "ftp/TransferChannel.h"
#include "support/DataTestKit.h"

namespace {

using nsFTP::CFtpDataTransferNotification;
using nsFTP::CTransferChannel;

TEST(ProgressObserver, BlocksAddToTheRestartPointIn64Bits) {
  const std::vector<char> buffer(2048);
  // 3221225472 is above 2147483647, so a count held in 32 signed bits would already be wrong at
  // the start. The blocks add 2048 + 2048 + 100 = 4196.
  for (std::int64_t start : {std::int64_t{1000}, std::int64_t{3221225472}}) {
    CFtpDataTransferNotification p;
    p.ByteCount = start;
    p.OnBlockReceived(buffer, 2048);
    p.OnBlockReceived(buffer, 2048);
    p.OnBlockSent(buffer, 100);
    EXPECT_EQ(p.ByteCount.load(), start + 4196);
    EXPECT_EQ(p.Status.load(), 0);
  }
}

struct StatusCase {
  const char* Name;
  std::function<void(CFtpDataTransferNotification&)> Event;
  int Status;  // -1: unchanged
};
// GoogleTest finds this by its name and prints a failing case as its Name rather than as raw
// bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.Name; }

class ProgressEvents : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ProgressEvents, SetTheStatusOrLeaveBothFields) {
  CFtpDataTransferNotification p;
  // No event sets 7, so an unchanged status can be told from each of 1 to 4.
  p.Status = 7;
  p.ByteCount = 42;
  GetParam().Event(p);
  EXPECT_EQ(p.Status.load(), GetParam().Status < 0 ? 7 : GetParam().Status);
  EXPECT_EQ(p.ByteCount.load(), 42);
}

INSTANTIATE_TEST_SUITE_P(
    Progress, ProgressEvents,
    ::testing::Values(
        StatusCase{"DownloadStarting", [](auto& p) { p.OnDownloadStarting("r", "l", 5); }, 1},
        StatusCase{"DownloadFinished", [](auto& p) { p.OnDownloadFinished("r", "l", 5); }, 2},
        StatusCase{"UploadStarting", [](auto& p) { p.OnUploadStarting("l", "r", 5); }, 3},
        StatusCase{"UploadFinished", [](auto& p) { p.OnUploadFinished("l", "r", 5); }, 4},
        StatusCase{"Error", [](auto& p) { p.OnError("m", "FTPClient", 1097); }, -1},
        StatusCase{"Command", [](auto& p) { p.OnCommand("NOOP"); }, -1},
        StatusCase{"Reply",
                   [](auto& p) {
                     p.OnReply(nsFTP::CServerReply{"200 ok", {'2', '0', '0', 0}});
                   },
                   -1},
        StatusCase{"ReceiveStarted", [](auto& p) { p.OnDataReceiveStarted(); }, -1},
        StatusCase{"ReceiveEnded", [](auto& p) { p.OnDataReceiveEnded(9); }, -1}),
    [](const auto& info) { return std::string(info.param.Name); });

// The host's thread polls the figures and asks for a stop while the worker's
// thread runs the transfer: the loop must see the request and the figures
// must pass between the threads whole (ThreadSanitizer watches this).
class CrossThreadProgress : public ftptest::ScriptedSessionTest {};

TEST_F(CrossThreadProgress, HostPollsAndStopsARunningDownload) {
  ftptest::TempDir dir;
  const std::string bytes = ftptest::PatternBytes(1 << 20);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE big")
      .Reply("213 1048576")
      .ExpectPasv()
      .Expect("RETR big")
      .Reply("150 Opening")
      .DataSend(bytes, 2048, 5)
      .Reply("426 Transfer aborted");
  ASSERT_TRUE(Connect());

  // Starts as true so that false can only come from the worker. It needs no lock, as it is read
  // after the join.
  bool result = true;
  std::thread worker([&] {
    result = client->DownloadToFile(
        record, "big", dir / "big",
        nsFTP::CTransferType{nsFTP::CTransferType::Image, nsFTP::CTransferType::NonPrint}, true);
  });
  // Bounds the wait, so a download that never starts fails the checks below instead of hanging in
  // this loop.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (record.Progress.ByteCount.load() == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(record.Progress.Status.load(), 1);
  EXPECT_EQ(record.TotalSize.load(), 1 << 20);
  record.Stop = true;
  worker.join();

  EXPECT_FALSE(result);
  // A stopped download still ends in status 2, the one of the finished event, so the status alone
  // doesn't show that it was cut short.
  EXPECT_EQ(record.Progress.Status.load(), 2);
  const std::int64_t got = record.Progress.ByteCount.load();
  EXPECT_GT(got, 0);
  EXPECT_LT(got, 1 << 20);
  EXPECT_EQ(ftptest::ReadFile(dir / "big"), bytes.substr(0, got));
  EXPECT_TRUE(server.Finish()) << server.Report();
}

}  // namespace
