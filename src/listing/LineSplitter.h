#ifndef FTPBRIDGE_LISTING_LINESPLITTER_H_
#define FTPBRIDGE_LISTING_LINESPLITTER_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace nsFTP {

// Cuts a listing into lines as its blocks arrive. A line ends at LF; a CR
// right before the LF is not part of the line, so CR LF and LF alone both
// end one. Bytes after the last LF wait for the next block; Finish hands
// them on as the last line once the data connection has ended normally. A
// line longer than kMaxLineBytes is skipped up to its end, so no server can
// make a waiting line grow without bound.
class CLineSplitter {
 public:
  static constexpr std::size_t kMaxLineBytes = 1 << 20;

  // Calls on_line(std::string_view) for every line the block completes.
  template <typename OnLine>
  void Feed(const char* data, std::size_t size, OnLine&& on_line) {
    std::size_t begin = 0;
    while (begin < size) {
      const void* found = std::memchr(data + begin, '\n', size - begin);
      if (found == nullptr) {
        Keep(data + begin, size - begin);
        return;
      }
      const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      if (Skipping) {
        Skipping = false;
      } else if (Pending.empty()) {
        Emit(std::string_view(data + begin, lf - begin), on_line);
      } else {
        Keep(data + begin, lf - begin);
        if (!Skipping) Emit(std::string_view(Pending), on_line);
        Skipping = false;
      }
      Pending.clear();
      begin = lf + 1;
    }
  }

  // The end of the data: bytes after the last LF are its last line. Only
  // for data that ended normally; a cut listing's unended tail is dropped
  // by not calling this.
  template <typename OnLine>
  void Finish(OnLine&& on_line) {
    if (!Skipping && !Pending.empty()) Emit(std::string_view(Pending), on_line);
    Pending.clear();
    Skipping = false;
  }

 private:
  template <typename OnLine>
  void Emit(std::string_view line, OnLine& on_line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLineBytes) return;
    on_line(line);
  }

  void Keep(const char* bytes, std::size_t count) {
    if (Skipping) return;
    // One byte more than the longest line: the CR that may end it.
    if (Pending.size() + count > kMaxLineBytes + 1) {
      Pending.clear();
      Skipping = true;
      return;
    }
    Pending.append(bytes, count);
  }

  std::string Pending;
  bool Skipping = false;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_LISTING_LINESPLITTER_H_
