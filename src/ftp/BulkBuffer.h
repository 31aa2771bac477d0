#ifndef FTPBRIDGE_FTP_BULKBUFFER_H_
#define FTPBRIDGE_FTP_BULKBUFFER_H_

#include <cstddef>
#include <memory>
#include <new>

namespace nsFTP {

// The page-aligned memory that one receive or one file read fills at once
// and from which the block loops carve their blocks. Made on first use and
// kept for the session's life (grown only when a larger size is asked for):
// an aligned buffer makes the platform's copies into it several times
// cheaper than into a vector that lands at an odd offset.
class CBulkBuffer {
 public:
  static constexpr std::size_t kAlignment = 4096;

  // At least bytes of memory; the contents are not kept across a growth.
  char* Reserve(std::size_t bytes) {
    if (bytes > Capacity) {
      Memory.reset(static_cast<char*>(::operator new (bytes, std::align_val_t{kAlignment})));
      Capacity = bytes;
    }
    return Memory.get();
  }
  std::size_t Size() const { return Capacity; }

 private:
  struct Release {
    void operator()(char* p) const { ::operator delete (p, std::align_val_t{kAlignment}); }
  };
  std::unique_ptr<char, Release> Memory;
  std::size_t Capacity = 0;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_BULKBUFFER_H_
