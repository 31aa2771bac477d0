/*
 * Redraws a transfer's progress in place on standard error, fitted to the terminal's width.
 */
#include "Transfer.h"

#include <cstdio>

#include "Platform.h"
#include "Progress.h"
#include "Terminal.h"

namespace cli {

void DrawProgress(std::int64_t done, std::int64_t total, double seconds, bool finished,
                  std::int64_t done_at_start) {
  ProgressFigures f;
  f.Done = done;
  f.Total = total;
  f.Finished = finished;
  f.ElapsedSeconds = seconds;
  // Too early a rate would jump about, so it stays 0 (not known) for the first 0.2 seconds.
  if (seconds > 0 && (finished || seconds > 0.2)) {
    f.BytesPerSecond = static_cast<double>(done - done_at_start) / seconds;
  }
  const std::string line = ProgressLine(f, TerminalColumns(platform::StandardError()));
  // The escape sequence clears what a longer previous line left behind.
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  if (finished) std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace cli
