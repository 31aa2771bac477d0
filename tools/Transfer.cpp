/*
 * Follows one transfer by polling the library about every 50 ms until it leaves its running
 * states. FollowChannel copies each reading into the outcome, reports it to on_poll, and redraws a
 * single line on standard error through DrawProgress. The first Ctrl-C sends one stop request,
 * after which polling goes on until the library reports the end.
 */
#include "Transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Platform.h"
#include "Progress.h"
#include "Terminal.h"

namespace cli {

namespace {

bool Running(std::int32_t status) {
  return status == FTPBRIDGE_STATUS_DOWNLOADING || status == FTPBRIDGE_STATUS_UPLOADING;
}

}  // namespace

void DrawProgress(std::int64_t done, std::int64_t total, double seconds, bool finished,
                  std::int64_t done_at_start) {
  ProgressFigures f;
  f.Done = done;
  f.Total = total;
  f.Finished = finished;
  f.ElapsedSeconds = seconds;
  // A rate over the first 0.2 seconds would rest on too little time, so it stays 0, which
  // ProgressLine treats as unknown.
  if (seconds > 0 && (finished || seconds > 0.2)) {
    // A file resumed at 600 bytes and at 1000 after 2 seconds shows 200 B/s, not 500.
    f.BytesPerSecond = static_cast<double>(done - done_at_start) / seconds;
  }
  const std::string line = ProgressLine(f, TerminalColumns(platform::StandardError()));
  // The carriage return goes back to the start of the line, and ESC [K clears what a longer line
  // left behind.
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  if (finished) std::fputc('\n', stderr);
  std::fflush(stderr);
}

TransferOutcome FollowChannel(ftpbridge_handle session, std::int32_t channel, bool show,
                              const std::function<void(std::int64_t)>& on_poll) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPollEvery = std::chrono::milliseconds(50);
  constexpr auto kDrawEvery = std::chrono::milliseconds(200);

  platform::InterruptCatcher catcher;
  TransferOutcome outcome;
  const Clock::time_point started = Clock::now();
  Clock::time_point last_draw = started;
  std::int64_t first_done = -1;
  bool stop_sent = false;
  bool drew = false;
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
  // The rate counts only what this run moved, not a resumed file's start.
  auto draw = [&](bool finished) {
    DrawProgress(outcome.Done, outcome.Total, seconds(), finished,
                 std::max<std::int64_t>(first_done, 0));
    drew = true;
  };

  for (;;) {
    std::int64_t done = 0, remaining = 0;
    const std::int32_t status = getBytes64(session, &done, &remaining, channel);
    // A negative status leaves the outcome with the last good reading.
    if (status < 0) break;
    outcome.Status = status;
    outcome.Done = done;
    // The total is known once the transfer has asked the remote size.
    if (remaining > 0 || done > 0) outcome.Total = done + remaining;
    if (first_done < 0) first_done = done;
    if (on_poll) on_poll(done);
    if (!Running(status)) break;

    if (platform::InterruptRequested() && !stop_sent) {
      stopChannel(session, channel);
      stop_sent = true;
      outcome.Interrupted = true;
    }
    const Clock::time_point now = Clock::now();
    if (show && now - last_draw >= kDrawEvery && (outcome.Total > 0 || done > 0)) {
      draw(false);
      last_draw = now;
    }
    std::this_thread::sleep_for(kPollEvery);
  }
  outcome.Seconds = seconds();
  // A line already drawn gets its line end even after a failure, and a success too quick to have
  // been drawn is still shown once.
  if (show && (drew || outcome.Status == FTPBRIDGE_STATUS_SUCCEEDED)) draw(true);
  return outcome;
}

}  // namespace cli
