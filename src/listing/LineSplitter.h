#ifndef FTPBRIDGE_LISTING_LINESPLITTER_H_
#define FTPBRIDGE_LISTING_LINESPLITTER_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace nsFTP {

// Cuts a listing into lines as its blocks arrive. A line ends with CR LF
// (a lone LF belongs to the line); bytes after the last CR LF wait for the
// next block, and are dropped at the end of the data, as a line without its
// end is not a whole line. A line longer than kMaxLineBytes is skipped up
// to its end, so no server can make a waiting line grow without bound.
class CLineSplitter {
 public:
  static constexpr std::size_t kMaxLineBytes = 1 << 20;

  // Calls on_line(std::string_view) for every line the block completes.
  template <typename OnLine>
  void Feed(const char* data, std::size_t size, OnLine&& on_line) {
    std::size_t begin = 0;
    while (begin < size) {
      const void* found = std::memchr(data + begin, '\n', size - begin);
      if (found == nullptr) break;
      const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      const bool after_cr = lf > begin ? data[lf - 1] == '\r' : LastWasCr;
      if (!after_cr) {
        Keep(data + begin, lf + 1 - begin);  // a lone LF belongs to the line
      } else if (Skipping) {
        Skipping = false;
      } else if (lf == begin) {
        Pending.pop_back();  // the CR that ended the previous block
        on_line(std::string_view(Pending));
        Pending.clear();
      } else if (Pending.empty()) {
        on_line(std::string_view(data + begin, lf - 1 - begin));
      } else {
        Keep(data + begin, lf - 1 - begin);
        if (!Skipping) on_line(std::string_view(Pending));
        Pending.clear();
        Skipping = false;
      }
      LastWasCr = false;
      begin = lf + 1;
    }
    if (begin < size) {
      Keep(data + begin, size - begin);
      LastWasCr = data[size - 1] == '\r';
    }
  }

  // Whether a line was cut away for its length since the last call.
  bool TakeSkipped() {
    const bool skipped = SkippedAny;
    SkippedAny = false;
    return skipped;
  }

 private:
  void Keep(const char* bytes, std::size_t count) {
    if (Skipping) return;
    if (Pending.size() + count > kMaxLineBytes) {
      Pending.clear();
      Skipping = true;
      SkippedAny = true;
      return;
    }
    Pending.append(bytes, count);
  }

  std::string Pending;
  bool LastWasCr = false;
  bool Skipping = false;
  bool SkippedAny = false;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_LISTING_LINESPLITTER_H_
