// Exports under a second, prefixed name, for hosts where the plain name
// clashes with a system function (login and glibc's login(3), SetFileTime
// and the Windows API's).
#include "library/Frame.h"

extern "C" {

FTPBRIDGE_API FTPBRIDGE_BOOL ftpbridge_login(ftpbridge_handle session, const char* host,
                                             int32_t port, const char* user, const char* password) {
  return login(session, host, port, user, password);
}

FTPBRIDGE_API FTPBRIDGE_BOOL ftpbridge_SetFileTime(ftpbridge_handle session, const char* path,
                                                   int64_t utc_seconds) {
  return SetFileTime(session, path, utc_seconds);
}

}  // extern "C"
