// The frame of the exports that tell their failures through getLastError:
// each such call begins and ends a call of the session's diagnostics.
#ifndef FTPBRIDGE_LIBRARY_DIAGNOSED_H_
#define FTPBRIDGE_LIBRARY_DIAGNOSED_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "library/Frame.h"

namespace ftpbridge {

// Runs body as Guarded does; the call's last error is then empty when
// succeeded(result) holds, else its reason. An escaping exception counts as
// a failure.
// session must have been found.
template <typename Body, typename Succeeded>
auto Diagnosed(const SessionRef& session, const char* log_name, Body&& body, Succeeded&& succeeded)
    -> decltype(body()) {
  nsFTP::CDiagnostics& diagnostics = session->Diagnostics();
  diagnostics.BeginCall();
  const auto result = Guarded(log_name, body);
  diagnostics.EndCall(succeeded(result));
  return result;
}

// For the true/false exports.
template <typename Body>
bool Diagnosed(const SessionRef& session, const char* log_name, Body&& body) {
  return Diagnosed(session, log_name, body, [](bool ok) { return ok; });
}

// text into buffer as snprintf writes it; gives the whole length.
inline std::int32_t WriteText(const std::string& text, char* buffer, std::int32_t size) {
  if (buffer != nullptr && size > 0) {
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
  }
  return static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
}

}  // namespace ftpbridge

#endif  // FTPBRIDGE_LIBRARY_DIAGNOSED_H_
