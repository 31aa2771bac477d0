// The one-line progress display of a transfer.
#ifndef FTPBRIDGE_TOOLS_PROGRESS_H_
#define FTPBRIDGE_TOOLS_PROGRESS_H_

#include <cstdint>
#include <string>

namespace cli {

// "812 B", "1.5 KiB", "200.0 MiB", "3.00 GiB".
std::string FormatBytes(std::int64_t bytes);
// "0:07", "12:30", "1:02:03".
std::string FormatDuration(double seconds);

struct ProgressFigures {
  std::int64_t Done = 0;
  std::int64_t Total = 0;     // 0 or less: not known (yet)
  double BytesPerSecond = 0;  // 0: not known (yet)
  double ElapsedSeconds = 0;
  bool Finished = false;
};

// One line of at most columns characters: percentage, a bar when there is
// room, bytes, rate, and time left (or the time taken once finished).
std::string ProgressLine(const ProgressFigures& figures, int columns);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_PROGRESS_H_
