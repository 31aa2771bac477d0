// What the platform files of the client share: the Ctrl-C flags and the
// line reader of the password prompt.
#ifndef FTPBRIDGE_TOOLS_PLATFORM_INTERNAL_H_
#define FTPBRIDGE_TOOLS_PLATFORM_INTERNAL_H_

#include <atomic>
#include <optional>
#include <string>

namespace cli::platform::internal {

// Set by the one Ctrl-C handler (a signal handler, or on Windows the
// console's control thread).
extern std::atomic<int> Requested;

// While a line is read without echo, Ctrl-C ends the program at once (after
// the echo is back) instead of asking a transfer to stop.
extern std::atomic<bool> ReadingSecret;

// A line from read_char until LF; nullopt when input ended before anything.
template <typename ReadChar>
std::optional<std::string> ReadLine(ReadChar read_char) {
  std::string line;
  bool got_line = false;
  char c;
  while (!Requested.load() && read_char(c)) {
    if (c == '\n') {
      got_line = true;
      break;
    }
    line.push_back(c);
  }
  if (!got_line && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace cli::platform::internal

#endif  // FTPBRIDGE_TOOLS_PLATFORM_INTERNAL_H_
