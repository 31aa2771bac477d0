// The server digest and file time exports.
#include <optional>
#include <string>

#include "library/Diagnosed.h"
#include "library/Frame.h"
#include "port/digest.h"

using ftpbridge::Guarded;
using ftpbridge::SessionOf;
using ftpbridge::Text;

extern "C" {

FTPBRIDGE_API int32_t getFileHash(ftpbridge_handle session, const char* path, const char* algorithm,
                                  char* buffer, int32_t size) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  // Declared outside the body so that it outlives it. It stays empty when the algorithm is
  // unknown, and the call then gives 0.
  std::string hex;
  // The bool is dropped here, since the export returns a length. Diagnosed still records the
  // failure for getLastError.
  ftpbridge::Diagnosed(s, "getFileHash", [&] {
    const std::optional<port::DigestAlgorithm> chosen = port::DigestAlgorithmNamed(Text(algorithm));
    if (!chosen) {
      // Noted between the beginning and end of the diagnostics call, and before the engine is
      // asked for a hash.
      s->Diagnostics().NoteFailure("unknown digest algorithm \"" + Text(algorithm) +
                                       "\" (SHA-512, SHA-256, SHA-1, MD5 or CRC32)",
                                   nsSocket::FailureKind::BadArgument);
      return false;
    }
    return s->GetFileHash(Text(path), *chosen, hex) == nsFTP::Accepted;
  });
  // A digest of 64 characters needs size 65 for the closing null.
  return ftpbridge::WriteText(hex, buffer, size);
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetFileTime(ftpbridge_handle session, const char* path,
                                         int64_t utc_seconds) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return ftpbridge::Diagnosed(s, "SetFileTime", [&] {
    return s->SetModificationTime(Text(path), utc_seconds) == nsFTP::Accepted;
  });
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetVerify(ftpbridge_handle session, int32_t on) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return Guarded("SetVerify", [&] {
    // A local switch, so Guarded is enough and the last error stays untouched.
    s->SetVerifies(on != 0);
    return true;
  });
}

}  // extern "C"
