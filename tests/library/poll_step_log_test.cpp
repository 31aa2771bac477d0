// The poll's step counter behind the "getBytes %d" error-log entry, and null
// out pointers from the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "background_helpers.h"
#include "library/BackgroundTransfersTestHooks.h"
#include "library/ChannelLock.h"
#include "library/Session.h"
#include "support/TempDir.h"

namespace {

using bgtest::ListedChannels;

// The hook's record of the marks one poll passed, and the mark it fails at.
std::vector<int> Marks;
int FailAt = -1;

void RecordAndFail(int step) {
  Marks.push_back(step);
  if (step == FailAt) throw std::runtime_error("poll fails here");
}

enum class Channel { Unknown, Running, Ended };

struct PollCase {
  const char* Name;
  Channel Kind;
  std::int32_t Result;
  std::vector<int> Steps;
};
void PrintTo(const PollCase& c, std::ostream* os) { *os << c.Name; }

class PollSteps : public ::testing::TestWithParam<PollCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(Host, nullptr);
    Marks.clear();
    FailAt = -1;
    ftpbridge::SetPollStepHook(&RecordAndFail);
  }
  // A record without a thread is disposed of like any other when the
  // session is released: nothing to take out by hand.
  void TearDown() override { ftpbridge::SetPollStepHook(nullptr); }

  void Unlist() {
    ftpbridge::ChannelGuard guard;
    bgtest::RecordOf(Host.get()).Channels.clear();
  }

  // Lists a record as its thread leaves it: running, or ended with the
  // outcome stored. No thread and no worker: the poll alone is under test.
  void List(Channel kind) {
    if (kind == Channel::Unknown) return;
    auto record = std::make_unique<ftpbridge::Channel>();
    record->Id = kId;
    record->RunningStatus = FTPBRIDGE_STATUS_DOWNLOADING;
    record->Transfer.Progress.ByteCount.store(7);
    record->Transfer.TotalSize.store(10);
    if (kind == Channel::Ended) record->Outcome.store(FTPBRIDGE_STATUS_SUCCEEDED);
    ftpbridge::ChannelGuard guard;
    bgtest::RecordOf(Host.get()).Channels.push_back(std::move(record));
  }

  // Well away from the identifiers the counter hands out.
  static constexpr std::int32_t kId = 2000000000;
  ftptest::TempDir Cwd{true};
  bgtest::Handle Host = bgtest::NewHandle();
};

// A poll that fails nowhere gives the figures, and passes each mark at
// most once and in rising order (so the logged mark names one place).
TEST_P(PollSteps, PollGivesTheFiguresPassingEachMarkOnce) {
  List(GetParam().Kind);
  std::int32_t transferred = -1, remaining = -1;
  EXPECT_EQ(getBytes(Host.get(), &transferred, &remaining, kId), GetParam().Result);
  EXPECT_TRUE(std::is_sorted(Marks.begin(), Marks.end()) &&
              std::adjacent_find(Marks.begin(), Marks.end()) == Marks.end())
      << ::testing::PrintToString(Marks);
  if (GetParam().Kind != Channel::Unknown) {
    EXPECT_EQ(transferred, 7);
    EXPECT_EQ(remaining, 3);
  }
}

// A poll failing at any mark gives 0 and logs that mark; the lock is free
// afterwards, and the channel stays listed unless the failing poll had
// already taken it out.
TEST_P(PollSteps, FailureAtEachMarkIsLoggedWithIt) {
  for (int step : GetParam().Steps) {
    SCOPED_TRACE("failing at " + std::to_string(step));
    List(GetParam().Kind);
    FailAt = step;
    std::int32_t transferred = -1, remaining = -1;
    EXPECT_EQ(getBytes(Host.get(), &transferred, &remaining, kId), 0);
    EXPECT_EQ(ftptest::ReadFile("ftp_err"), "getBytes " + std::to_string(step));

    FailAt = -1;
    const bool still_listed =
        GetParam().Kind == Channel::Running || (GetParam().Kind == Channel::Ended && step <= 8);
    EXPECT_EQ(ListedChannels(Host.get()), still_listed ? 1u : 0u);
    EXPECT_EQ(getBytes(Host.get(), &transferred, &remaining, kId),
              still_listed ? GetParam().Result : FTPBRIDGE_STATUS_UNKNOWN);
    Unlist();
  }
}

INSTANTIATE_TEST_SUITE_P(
    PollStepLog, PollSteps,
    ::testing::Values(PollCase{"Unknown", Channel::Unknown, FTPBRIDGE_STATUS_UNKNOWN, {4, 5, 6}},
                      PollCase{"Running",
                               Channel::Running,
                               FTPBRIDGE_STATUS_DOWNLOADING,
                               {4, 5, 6, 8, 9, 10, 11, 12}},
                      PollCase{"Ended",
                               Channel::Ended,
                               FTPBRIDGE_STATUS_SUCCEEDED,
                               {4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PollStepLog, NullTransferredPointerPassesNoMark) {
  ftpbridge::SetPollStepHook(&RecordAndFail);
  Marks.clear();
  bgtest::Handle host = bgtest::NewHandle();
  std::int32_t remaining = -1;
  EXPECT_EQ(getBytes(host.get(), nullptr, &remaining, 1), FTPBRIDGE_STATUS_UNKNOWN);
  ftpbridge::SetPollStepHook(nullptr);
  EXPECT_TRUE(Marks.empty());
}

TEST(PollStepLog, TestWithANullBufferWritesNothing) { EXPECT_EQ(test(nullptr), 0); }

}  // namespace
