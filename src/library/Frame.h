// The frame every export shares: the handle lookup, owned copies of the
// texts, and a handler that turns any escaping exception into an "ftp_err"
// entry and 0.
//
// An export looks its handle up once and keeps what it got for the call:
//
//   FTPBRIDGE_API FTPBRIDGE_BOOL Noop(ftpbridge_handle session) {
//     const auto s = ftpbridge::SessionOf(session);
//     if (!s) return false;  // null, unknown or released: touch nothing
//     return Guarded("Noop", [&] { return s->Noop() == nsFTP::Accepted; });
//   }
//
// `SessionOf(handle)->...` alone also works: an unknown handle then ends the
// Guarded body with a zero result and nothing logged.
#ifndef FTPBRIDGE_LIBRARY_FRAME_H_
#define FTPBRIDGE_LIBRARY_FRAME_H_

#include <memory>
#include <string>
#include <type_traits>

#include "ftp/FTPClient.h"
#include "ftpbridge.h"
#include "library/HandleTable.h"
#include "library/Session.h"

namespace ftpbridge {

// Thrown by a SessionRef that found no session; Guarded answers it with a
// zero result and no log entry.
struct UnknownHandle {};

// A session found by its handle, held for as long as the reference lives.
// Empty (false) for a null, unknown or released handle.
class SessionRef {
 public:
  explicit SessionRef(SharedRecord record) : Held(std::move(record)) {}

  explicit operator bool() const { return Held != nullptr; }
  // The engine session; throws UnknownHandle when empty.
  nsFTP::CFTPClient* operator->() const { return &Engine(); }
  nsFTP::CFTPClient& operator*() const { return Engine(); }
  nsFTP::CFTPClient& Engine() const { return *Record().Engine; }
  // The library's record of the session; throws UnknownHandle when empty.
  SessionRecord& Record() const {
    if (Held == nullptr) throw UnknownHandle{};
    return *Held;
  }

 private:
  SharedRecord Held;
};

// The one lookup every export uses.
inline SessionRef SessionOf(ftpbridge_handle handle) { return SessionRef(FindSession(handle)); }

// A null text counts as empty.
inline std::string Text(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

// Replaces "ftp_err" in the current directory with entry. Writers are
// serialised; a link, a FIFO or anything else that is not a regular file
// with a single link is left alone, and opening never blocks.
void WriteErrorLog(const std::string& entry);

// Runs body; an exception that escapes it is logged under log_name and gives
// a zero result of the body's type.
template <typename Body>
auto Guarded(const char* log_name, Body&& body) -> decltype(body()) {
  using Result = decltype(body());
  try {
    return body();
  } catch (const UnknownHandle&) {
    return Result{};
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

// Makes an engine session as getCFtpClient does, with the given block size.
std::unique_ptr<nsFTP::CFTPClient> MakeSession(std::uint32_t buffer_size = kBufferSize);

}  // namespace ftpbridge

#endif  // FTPBRIDGE_LIBRARY_FRAME_H_
