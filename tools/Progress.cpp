/*
 * Builds the text of a transfer's progress line from plain numbers, without printing anything.
 * ProgressLine puts the line together from left to right, taking sizes and rate from FormatBytes
 * and times from FormatDuration. Parts whose figures are unknown are left out: without a total
 * there is no percentage, bar or time left.
 */
#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {

std::string FormatBytes(std::int64_t bytes) {
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  int unit = -1;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  // Two decimals are used only for values under 10 in GiB or TiB: 1536 gives "1.5 KiB", 3 GiB
  // gives "3.00 GiB".
  std::snprintf(text, sizeof text, value < 10 && unit >= 2 ? "%.2f %s" : "%.1f %s", value,
                units[unit]);
  return text;
}

std::string FormatDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  long total = std::lround(seconds);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string ProgressLine(const ProgressFigures& f, int columns) {
  const bool known = f.Total > 0;
  const double share =
      known ? std::min(1.0, static_cast<double>(f.Done) / static_cast<double>(f.Total)) : 0;

  std::string head;
  if (known) {
    char percent[8];
    // The share is cut, not rounded, so 99.9 percent still shows as 99%.
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(share * 100));
    head = percent;
    // The bar keeps one width for the whole transfer: what the line leaves
    // beside the longest figures ("1023.9 MiB / 1023.9 MiB  1023.9 MiB/s  99:59 left").
    constexpr int kLongestFigures = 52;
    // 80 columns leave 20 for the bar, 100 or more give the full 40, and below 70 it is dropped.
    const int width = std::min(40, columns - 1 - 4 - 3 - kLongestFigures);
    if (width >= 10) {
      const int filled = static_cast<int>(width * share);
      head += " [" + std::string(filled, '#') + std::string(width - filled, ' ') + "]";
    }
    head += " ";
  }

  std::string line = head + FormatBytes(f.Done);
  if (known) line += " / " + FormatBytes(f.Total);
  if (f.BytesPerSecond > 0) {
    line += "  " + FormatBytes(static_cast<std::int64_t>(f.BytesPerSecond)) + "/s";
  }
  if (f.Finished) {
    line += "  in " + FormatDuration(f.ElapsedSeconds);
  } else if (known && f.BytesPerSecond > 0) {
    line +=
        "  " + FormatDuration(static_cast<double>(f.Total - f.Done) / f.BytesPerSecond) + " left";
  }
  // One column stays free so the terminal does not wrap, which would put the next redraw on
  // another row.
  if (columns > 1 && static_cast<int>(line.size()) > columns - 1) line.resize(columns - 1);
  return line;
}

}  // namespace cli
