// Making and releasing sessions, and the exports that belong to no family.
#include <cstring>

#include "library/Frame.h"

using ftpbridge::Guarded;
using ftpbridge::SessionOf;

extern "C" {

FTPBRIDGE_API ftpbridge_handle getCFtpClient(void) {
  try {
    return reinterpret_cast<ftpbridge_handle>(ftpbridge::MakeSession().release());
  } catch (...) {
    return nullptr;
  }
}

FTPBRIDGE_API void releaseCFtpClient(ftpbridge_handle session) {
  if (session == nullptr) return;
  try {
    delete SessionOf(session);
  } catch (...) {
    ftpbridge::WriteErrorLog("releaseCFtpClient");
  }
}

FTPBRIDGE_API bool IsConnected(ftpbridge_handle session) {
  if (session == nullptr) return false;
  return Guarded("IsConnected", [&] { return SessionOf(session)->IsConnected(); });
}

FTPBRIDGE_API bool Logout(ftpbridge_handle session) {
  if (session == nullptr) return false;
  return Guarded("Logout",
                 [&] { return SessionOf(session)->Logout() == nsFTP::Accepted; });
}

FTPBRIDGE_API int32_t test(char* buffer) {
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, "kkk", 4);
  return 3;
}

}  // extern "C"
