// The frame every export shares: the handle, owned copies of the texts, and
// a handler that turns any escaping exception into an "ftp_err" entry and 0.
#ifndef FTPBRIDGE_LIBRARY_FRAME_H_
#define FTPBRIDGE_LIBRARY_FRAME_H_

#include <string>
#include <type_traits>

#include "ftp/FTPClient.h"
#include "ftpbridge.h"

namespace ftpbridge {

inline nsFTP::CFTPClient* SessionOf(ftpbridge_handle handle) {
  return reinterpret_cast<nsFTP::CFTPClient*>(handle);
}

// A null text counts as empty.
inline std::string Text(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

// Replaces "ftp_err" in the current directory with entry. Writers are
// serialised, and a symbolic link planted at that name is not followed.
void WriteErrorLog(const std::string& entry);

// Runs body; an exception that escapes it is logged under log_name and gives
// a zero result of the body's type.
template <typename Body>
auto Guarded(const char* log_name, Body&& body) -> decltype(body()) {
  using Result = decltype(body());
  try {
    return body();
  } catch (...) {
    try {
      WriteErrorLog(log_name);
    } catch (...) {
    }
    return Result{};
  }
}

// The session settings of every session the library makes.
inline constexpr std::int32_t kTimeoutSeconds = 10;
inline constexpr std::uint32_t kBufferSize = 2048;
inline constexpr std::int32_t kReceivePause = 0;

// Makes a session as getCFtpClient does, with the given block size.
std::unique_ptr<nsFTP::CFTPClient> MakeSession(std::uint32_t buffer_size = kBufferSize);

}  // namespace ftpbridge

#endif  // FTPBRIDGE_LIBRARY_FRAME_H_
