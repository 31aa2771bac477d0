/*
 * Formats a socket failure as text: ErrorText lends WriteErrorText a stack buffer and copies the
 * result, which cuts messages to 511 characters.
 */
#include "socket/BlockingSocketException.h"

#include <cstdio>
#include <cstring>

namespace nsSocket {

std::string CBlockingSocketException::ErrorText() const {
  char buffer[512];
  std::memset(buffer, 0, sizeof buffer);
  WriteErrorText(buffer, sizeof buffer, nullptr);
  return std::string(buffer);
}

bool CBlockingSocketException::WriteErrorText(char* buffer, std::uint32_t capacity,
                                              void* /*unused*/) const {
  // Returns true here too, with nothing written.
  if (buffer == nullptr || capacity == 0) return true;
  if (ErrorCode == 0) {
    std::snprintf(buffer, capacity, "%s error", Operation.c_str());
  } else {
    // The cast shows a negative code as its bit pattern: "Connect" with -1 gives "Connect error
    // 0xffffffff".
    std::snprintf(buffer, capacity, "%s error 0x%08x", Operation.c_str(),
                  static_cast<unsigned>(ErrorCode));
  }
  return true;
}

}  // namespace nsSocket
