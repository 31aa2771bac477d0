// The diagnostics exports (last reply, last error, trace, version, home
// folder) and the session settings that go with them (time-out, resume).
#include <chrono>
#include <cstring>
#include <string>

#include "library/Diagnosed.h"
#include "library/Frame.h"

using ftpbridge::Guarded;
using ftpbridge::SessionOf;

#ifndef FTPBRIDGE_VERSION_TEXT
#error "FTPBRIDGE_VERSION_TEXT comes from project(VERSION) in CMakeLists.txt"
#endif

namespace {

// Both limits are inclusive: 1 and 3600 are taken, 0 and 3601 are refused.
constexpr std::int32_t kMinTimeoutSeconds = 1;
constexpr std::int32_t kMaxTimeoutSeconds = 3600;

}  // namespace

extern "C" {

// Uses Guarded and not Diagnosed: reading begins no new diagnostics call, so the text being asked
// for is not disturbed. The result is the whole length: a 20-character reply with size 8 stores 7
// characters and the terminator and still returns 20. -1 means no session.
FTPBRIDGE_API int32_t getLastReply(ftpbridge_handle session, char* buffer, int32_t size) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  return Guarded("getLastReply",
                 [&] { return ftpbridge::WriteText(s->Diagnostics().LastReply(), buffer, size); });
}

FTPBRIDGE_API int32_t getLastError(ftpbridge_handle session, char* buffer, int32_t size) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  // 0 comes back when the last error is empty, and also when the body throws.
  return Guarded("getLastError",
                 [&] { return ftpbridge::WriteText(s->Diagnostics().LastError(), buffer, size); });
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetTraceCallback(ftpbridge_handle session,
                                              void (*callback)(void* context, int32_t direction,
                                                               const char* line),
                                              void* context) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return Guarded("SetTraceCallback", [&] {
    // A null callback drops the context too. Workers take the pair from the session when they are
    // made, so a change here reaches only channels started afterwards.
    s->Diagnostics().SetTrace(callback, callback == nullptr ? nullptr : context);
    return true;
  });
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetTimeout(ftpbridge_handle session, int32_t seconds) {
  const auto s = SessionOf(session);
  if (!s) return false;
  // Refused before anything is touched, so the session keeps the time-out it had.
  if (seconds < kMinTimeoutSeconds || seconds > kMaxTimeoutSeconds) return false;
  return Guarded("SetTimeout", [&] {
    s->SetTimeout(std::chrono::seconds(seconds));
    return true;
  });
}

FTPBRIDGE_API const char* getLibraryVersion(void) { return FTPBRIDGE_VERSION_TEXT; }

FTPBRIDGE_API int32_t getHomeDirectory(ftpbridge_handle session, char* buffer, int32_t size) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  return Guarded("getHomeDirectory",
                 [&] { return ftpbridge::WriteText(s->HomeDirectory(), buffer, size); });
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetResume(ftpbridge_handle session, int32_t on) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return Guarded("SetResume", [&] {
    // Any nonzero value turns resuming on; like the time-out, it is inherited by workers made
    // later.
    s->SetResumes(on != 0);
    return true;
  });
}

}  // extern "C"
