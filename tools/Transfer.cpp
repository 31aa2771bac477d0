#include "Transfer.h"

#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Progress.h"
#include "Terminal.h"

namespace cli {

namespace {

// Set by a signal handler or, on Windows, by the console's control thread.
std::atomic<int> StopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifdef _WIN32
// The first Ctrl-C asks the transfer to stop; a second one is left to the
// next handler (in the end the default one, which ends the program).
BOOL WINAPI OnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT || StopRequested.load()) return FALSE;
  StopRequested = 1;
  return TRUE;
}

class InterruptCatcher {
 public:
  InterruptCatcher() {
    StopRequested = 0;
    SetConsoleCtrlHandler(OnInterrupt, TRUE);
  }
  ~InterruptCatcher() { SetConsoleCtrlHandler(OnInterrupt, FALSE); }
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
};
#else
void OnInterrupt(int) { StopRequested = 1; }

// The handler lasts for one Ctrl-C (SA_RESETHAND): a second one ends the
// program the usual way.
class InterruptCatcher {
 public:
  InterruptCatcher() {
    StopRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &Previous);
  }
  ~InterruptCatcher() { sigaction(SIGINT, &Previous, nullptr); }
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

 private:
  struct sigaction Previous {};
};
#endif

bool Running(std::int32_t status) {
  return status == FTPBRIDGE_STATUS_DOWNLOADING || status == FTPBRIDGE_STATUS_UPLOADING;
}

}  // namespace

TransferOutcome FollowChannel(ftpbridge_handle session, std::int32_t channel, bool show) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPollEvery = std::chrono::milliseconds(50);
  constexpr auto kDrawEvery = std::chrono::milliseconds(200);

  InterruptCatcher catcher;
  TransferOutcome outcome;
  const Clock::time_point started = Clock::now();
  Clock::time_point last_draw = started;
  std::int64_t first_done = -1;
  bool stop_sent = false;
  bool drew = false;

  auto draw = [&](bool finished) {
    ProgressFigures f;
    f.Done = outcome.Done;
    f.Total = outcome.Total;
    f.Finished = finished;
    f.ElapsedSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (first_done >= 0 && f.ElapsedSeconds > 0 && (finished || f.ElapsedSeconds > 0.2)) {
      f.BytesPerSecond = static_cast<double>(outcome.Done - first_done) / f.ElapsedSeconds;
    }
    const std::string line = ProgressLine(f, TerminalColumns(STDERR_FILENO));
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    if (finished) std::fputc('\n', stderr);
    std::fflush(stderr);
    drew = true;
  };

  for (;;) {
    std::int64_t done = 0, remaining = 0;
    const std::int32_t status = getBytes64(session, &done, &remaining, channel);
    if (status < 0) break;
    outcome.Status = status;
    outcome.Done = done;
    // The total is known once the transfer has asked the remote size.
    if (remaining > 0 || done > 0) outcome.Total = done + remaining;
    if (first_done < 0) first_done = done;
    if (!Running(status)) break;

    if (StopRequested && !stop_sent) {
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
  if (show && (drew || outcome.Status == FTPBRIDGE_STATUS_SUCCEEDED)) draw(true);
  return outcome;
}

}  // namespace cli
