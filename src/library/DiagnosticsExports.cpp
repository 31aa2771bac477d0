// The diagnostics exports (last reply and its code, last error and its
// kind, trace, version, home folder) and the session settings that go with
// them (time-out, resume).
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

using nsSocket::FailureKind;
// getLastErrorKind casts the engine's kind straight to a number, so each kind must equal its
// public constant. A kind added to the engine needs its constant and a line here, or callers
// receive a number the header does not explain.
static_assert(static_cast<int>(FailureKind::TimedOut) == FTPBRIDGE_FAILURE_TIMEOUT);
static_assert(static_cast<int>(FailureKind::ConnectionRefused) ==
              FTPBRIDGE_FAILURE_CONNECTION_REFUSED);
static_assert(static_cast<int>(FailureKind::NameNotResolved) ==
              FTPBRIDGE_FAILURE_NAME_NOT_RESOLVED);
static_assert(static_cast<int>(FailureKind::ClosedByServer) == FTPBRIDGE_FAILURE_CLOSED_BY_SERVER);
static_assert(static_cast<int>(FailureKind::ServerRefusal) == FTPBRIDGE_FAILURE_SERVER_REFUSAL);
static_assert(static_cast<int>(FailureKind::TlsCertificate) == FTPBRIDGE_FAILURE_TLS_CERTIFICATE);
static_assert(static_cast<int>(FailureKind::TlsOther) == FTPBRIDGE_FAILURE_TLS_OTHER);
static_assert(static_cast<int>(FailureKind::LocalFile) == FTPBRIDGE_FAILURE_LOCAL_FILE);
static_assert(static_cast<int>(FailureKind::Stopped) == FTPBRIDGE_FAILURE_STOPPED);
static_assert(static_cast<int>(FailureKind::CutTransfer) == FTPBRIDGE_FAILURE_CUT_TRANSFER);
static_assert(static_cast<int>(FailureKind::GarbledReply) == FTPBRIDGE_FAILURE_GARBLED_REPLY);
static_assert(static_cast<int>(FailureKind::NotConnected) == FTPBRIDGE_FAILURE_NOT_CONNECTED);
static_assert(static_cast<int>(FailureKind::BadArgument) == FTPBRIDGE_FAILURE_BAD_ARGUMENT);
static_assert(static_cast<int>(FailureKind::Other) == FTPBRIDGE_FAILURE_OTHER);
static_assert(static_cast<int>(FailureKind::Verification) == FTPBRIDGE_FAILURE_VERIFICATION);

// Both bounds are inclusive: SetTimeout takes 1 and 3600 and turns down 0 and 3601.
constexpr std::int32_t kMinTimeoutSeconds = 1;
constexpr std::int32_t kMaxTimeoutSeconds = 3600;

}  // namespace

extern "C" {

// Runs under Guarded and not Diagnosed, because beginning and ending a diagnostics call would
// replace the very outcome the caller wants to read. The other readers here do the same.
FTPBRIDGE_API int32_t getLastReply(ftpbridge_handle session, char* buffer, int32_t size) {
  const auto s = SessionOf(session);
  // A missing session gives -1, which differs from 0, the length of an empty text.
  if (!s) return -1;
  // The result is the whole length even when the text is cut. A reply of 30 characters with size
  // 10 writes 9 characters and a null and gives 30, so the caller can retry with size 31. A null
  // buffer just asks for the length.
  return Guarded("getLastReply",
                 [&] { return ftpbridge::WriteText(s->Diagnostics().LastReply(), buffer, size); });
}

FTPBRIDGE_API int32_t getLastError(ftpbridge_handle session, char* buffer, int32_t size) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  // After a Diagnosed call that succeeded the text is empty, so this gives 0. A 0 can also mean
  // that the read itself threw.
  return Guarded("getLastError",
                 [&] { return ftpbridge::WriteText(s->Diagnostics().LastError(), buffer, size); });
}

FTPBRIDGE_API int32_t getLastErrorKind(ftpbridge_handle session) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  // The plain cast is sound only while the assertions at the top cover the kinds.
  return Guarded("getLastErrorKind",
                 [&] { return static_cast<int32_t>(s->Diagnostics().LastErrorKind()); });
}

FTPBRIDGE_API int32_t getLastReplyCode(ftpbridge_handle session) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  return Guarded("getLastReplyCode", [&] { return s->Diagnostics().LastReplyCode(); });
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetTraceCallback(ftpbridge_handle session,
                                              void (*callback)(void* context, int32_t direction,
                                                               const char* line),
                                              void* context) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return Guarded("SetTraceCallback", [&] {
    // Clearing the callback drops the context too, so the session keeps no pointer the caller may
    // already have freed.
    s->Diagnostics().SetTrace(callback, callback == nullptr ? nullptr : context);
    return true;
  });
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetTimeout(ftpbridge_handle session, int32_t seconds) {
  const auto s = SessionOf(session);
  if (!s) return false;
  // Checked before the engine is touched: a value out of range leaves the current time-out and the
  // last error as they were, and false is the only sign.
  if (seconds < kMinTimeoutSeconds || seconds > kMaxTimeoutSeconds) return false;
  return Guarded("SetTimeout", [&] {
    s->SetTimeout(std::chrono::seconds(seconds));
    return true;
  });
}

// Fixed when the library is built, so it needs no session and no buffer.
FTPBRIDGE_API const char* getLibraryVersion(void) { return FTPBRIDGE_VERSION_TEXT; }

FTPBRIDGE_API int32_t getHomeDirectory(ftpbridge_handle session, char* buffer, int32_t size) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  // Follows the same length rule as getLastReply and leaves the last error alone.
  return Guarded("getHomeDirectory",
                 [&] { return ftpbridge::WriteText(s->HomeDirectory(), buffer, size); });
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetResume(ftpbridge_handle session, int32_t on) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return Guarded("SetResume", [&] {
    // Any nonzero number switches resuming on, so -1 counts the same as 1.
    s->SetResumes(on != 0);
    return true;
  });
}

}  // extern "C"
