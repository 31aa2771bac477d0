// Making and releasing sessions, and the exports that belong to no family.
#include <cstring>

#include "library/BackgroundTransfers.h"
#include "library/Diagnosed.h"
#include "library/Frame.h"

using ftpbridge::Guarded;
using ftpbridge::SessionOf;

extern "C" {

FTPBRIDGE_API ftpbridge_handle getCFtpClient(void) {
  try {
    return ftpbridge::AddSession(std::make_shared<ftpbridge::SessionRecord>());
  } catch (...) {
    return nullptr;
  }
}

// The record goes when its last holder lets go: at once, or as a call that
// another thread is still making on it returns.
FTPBRIDGE_API void releaseCFtpClient(ftpbridge_handle session) {
  try {
    ftpbridge::SharedRecord record = ftpbridge::RemoveSession(session);
    // Waits on other threads return now, not when they let the record go.
    if (record != nullptr) ftpbridge::ReleaseChannels(*record);
    record.reset();
  } catch (...) {
    ftpbridge::WriteErrorLog("releaseCFtpClient");
  }
}

FTPBRIDGE_API FTPBRIDGE_BOOL IsConnected(ftpbridge_handle session) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return Guarded("IsConnected", [&] { return s->IsConnected(); });
}

FTPBRIDGE_API FTPBRIDGE_BOOL Logout(ftpbridge_handle session) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return ftpbridge::Diagnosed(s, "Logout", [&] { return s->Logout() == nsFTP::Accepted; });
}

FTPBRIDGE_API int32_t test(char* buffer) {
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, "kkk", 4);
  return 3;
}

}  // extern "C"
