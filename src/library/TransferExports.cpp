// The background transfer exports and the block size.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "library/BackgroundTransfers.h"
#include "library/Diagnosed.h"
#include "library/Frame.h"

using ftpbridge::Guarded;
using ftpbridge::SessionOf;
using ftpbridge::Text;

namespace {

// Image type moves the bytes unchanged, without line-end conversion; both start exports below pass
// it.
const nsFTP::CTransferType kBinary{nsFTP::CTransferType::Image, nsFTP::CTransferType::NonPrint};

// Saturates instead of wrapping: a count of 3,000,000,000 reaches a 32-bit caller as
// 2,147,483,647, not as a negative number.
std::int32_t Clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The poll behind getBytes and getBytes64, with the "getBytes %d" log entry
// naming how far it came when something throws.
template <typename Count>
std::int32_t Poll(ftpbridge_handle session, Count* transferred, Count* remaining,
                  std::int32_t channel) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  // Declared outside the try block so that the handler can still read it for the log entry.
  int step = 0;
  try {
    std::int64_t done = 0;
    std::int64_t left = 0;
    const std::int32_t status =
        ftpbridge::GetChannelProgress(s.Record(), channel, transferred != nullptr ? &done : nullptr,
                                      remaining != nullptr ? &left : nullptr, step);
    // Leaves before either output is written, so the host's variables keep their values.
    if (status == -1) return -1;
    // Chosen at compile time from the caller's pointer type: getBytes64 gets the counts whole,
    // getBytes gets them clamped.
    if constexpr (sizeof(Count) == sizeof(std::int64_t)) {
      *transferred = done;
      if (remaining != nullptr) *remaining = left;
    } else {
      *transferred = Clamp32(done);
      if (remaining != nullptr) *remaining = Clamp32(left);
    }
    return status;
  } catch (...) {
    // Writing the log can throw as well; this inner try keeps such an exception from crossing the
    // C interface. The poll then gives 0, not the -1 of a session that was not found.
    try {
      char entry[100];
      std::snprintf(entry, sizeof entry, "getBytes %d", step);
      ftpbridge::WriteErrorLog(entry);
    } catch (...) {
    }
    return 0;
  }
}

}  // namespace

extern "C" {

FTPBRIDGE_API FTPBRIDGE_BOOL DownloadFile(ftpbridge_handle session, const char* remote_file,
                                          const char* local_file, int32_t* channel) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return ftpbridge::Diagnosed(s, "DownloadFile", [&] {
    std::int32_t id = 0;
    const bool started = ftpbridge::StartDownloadChannel(s.Record(), Text(remote_file),
                                                         Text(local_file), kBinary, true, id);
    // The identifier is handed over only for a transfer that started; otherwise the host's
    // variable is left alone. A host that does not want the identifier may pass null.
    if (started && channel != nullptr) *channel = id;
    return started;
  });
}

FTPBRIDGE_API FTPBRIDGE_BOOL UploadFile(ftpbridge_handle session, const char* local_file,
                                        const char* remote_file, int32_t* channel) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return ftpbridge::Diagnosed(s, "UploadFile", [&] {
    std::int32_t id = 0;
    // The remote name goes first here, although this export takes the local name first. Both are
    // plain texts, so the compiler would not notice a swap.
    const bool started = ftpbridge::StartUploadChannel(s.Record(), Text(remote_file),
                                                       Text(local_file), false, kBinary, true, id);
    if (started && channel != nullptr) *channel = id;
    return started;
  });
}

FTPBRIDGE_API int32_t getBytes(ftpbridge_handle session, int32_t* transferred, int32_t* remaining,
                               int32_t channel) {
  return Poll(session, transferred, remaining, channel);
}

FTPBRIDGE_API int32_t getBytes64(ftpbridge_handle session, int64_t* transferred, int64_t* remaining,
                                 int32_t channel) {
  return Poll(session, transferred, remaining, channel);
}

FTPBRIDGE_API int32_t stopChannel(ftpbridge_handle session, int32_t channel) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  return Guarded("stopChannel", [&] { return ftpbridge::RequestChannelStop(s.Record(), channel); });
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetMaxConnections(ftpbridge_handle session, int32_t n) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return Guarded("SetMaxConnections", [&] { return ftpbridge::SetWorkerLimit(s.Record(), n); });
}

FTPBRIDGE_API int32_t waitChannel(ftpbridge_handle session, int32_t channel, int32_t timeout_ms) {
  // Holding s for the whole wait keeps the record alive. A release from another thread wakes the
  // wait through ReleaseChannels, and the record goes once this call has returned.
  const auto s = SessionOf(session);
  if (!s) return -1;
  return Guarded("waitChannel",
                 [&] { return ftpbridge::WaitForChannel(s.Record(), channel, timeout_ms); });
}

FTPBRIDGE_API int32_t waitAnyChannel(ftpbridge_handle session, int32_t timeout_ms) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  return Guarded("waitAnyChannel",
                 [&] { return ftpbridge::WaitForAnyChannel(s.Record(), timeout_ms); });
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetBufferSize(ftpbridge_handle session, int32_t bytes) {
  const auto s = SessionOf(session);
  if (!s) return false;
  // Applied to the session's engine. A background transfer works with the size in the recipe made
  // at its start, so a change here is meant for later transfers.
  return Guarded("SetBufferSize", [&] { return s->SetBufferSize(bytes); });
}

}  // extern "C"
