// The TLS settings of a session: what its next logon (and every background
// transfer of that logon) uses.
#include "library/Frame.h"
#include "port/tls.h"

using ftpbridge::Guarded;
using ftpbridge::SessionOf;
using ftpbridge::Text;

extern "C" {

FTPBRIDGE_API FTPBRIDGE_BOOL SetTlsMode(ftpbridge_handle session, int32_t mode) {
  const auto s = SessionOf(session);
  // A mode outside 0 to 2 is turned down before the record is touched, so the earlier mode stays
  // in force.
  if (!s || mode < 0 || mode > 2) return false;
  return Guarded("SetTlsMode", [&] {
    s.Record().Tls.Mode = mode;
    return true;
  });
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetTlsCaFile(ftpbridge_handle session, const char* pem_path) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return Guarded("SetTlsCaFile", [&] {
    s.Record().Tls.CaFile = Text(pem_path);
    return true;
  });
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetTlsPin(ftpbridge_handle session, const char* sha256_hex) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return Guarded("SetTlsPin", [&] {
    const std::string pin = Text(sha256_hex);
    // An empty text is stored as it is, but a non-empty one that normalises to nothing gives false
    // and leaves the earlier pin. The host's own spelling is what gets stored, not the normalised
    // form.
    if (!pin.empty() && port::NormalisedPin(pin).empty()) return false;
    s.Record().Tls.Pin = pin;
    return true;
  });
}

FTPBRIDGE_API FTPBRIDGE_BOOL SetTlsVerify(ftpbridge_handle session, int32_t on) {
  const auto s = SessionOf(session);
  // A value such as 2 or -1 gives false instead of being read as on or off.
  if (!s || (on != 0 && on != 1)) return false;
  return Guarded("SetTlsVerify", [&] {
    s.Record().Tls.Verify = on == 1;
    return true;
  });
}

}  // extern "C"
