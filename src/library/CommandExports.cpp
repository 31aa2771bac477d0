// The logon exports and the one-line command exports.
#include "library/Frame.h"

using ftpbridge::Guarded;
using ftpbridge::SessionOf;
using ftpbridge::Text;

extern "C" {

FTPBRIDGE_API bool login(ftpbridge_handle session, const char* host,
                         int32_t port, const char* user, const char* password) {
  if (session == nullptr) return false;
  return Guarded("login", [&] {
    nsFTP::CLogonSettings settings(Text(host), static_cast<std::uint16_t>(port),
                                   Text(user), Text(password), std::string());
    return SessionOf(session)->Login(settings);
  });
}

FTPBRIDGE_API bool loginEx(ftpbridge_handle session, const char* host,
                           int32_t port, const char* user,
                           const char* password, const char* account,
                           const char* firewall_host, int32_t firewall_port,
                           const char* firewall_user,
                           const char* firewall_password,
                           int32_t firewall_type) {
  if (session == nullptr) return false;
  return Guarded("loginEx", [&] {
    nsFTP::CLogonSettings settings(Text(host), static_cast<std::uint16_t>(port),
                                   Text(user), Text(password), Text(account));
    settings.FirewallHost = Text(firewall_host);
    settings.FirewallPort = static_cast<std::uint16_t>(firewall_port);
    settings.FirewallUser = Text(firewall_user);
    settings.FirewallPassword = Text(firewall_password);
    settings.FirewallType = firewall_type;
    return SessionOf(session)->Login(settings);
  });
}

FTPBRIDGE_API bool Noop(ftpbridge_handle session) {
  if (session == nullptr) return false;
  return Guarded("Noop", [&] { return SessionOf(session)->Noop() == nsFTP::Accepted; });
}

// A refusal still answers the abort, so only a missing or 1xx/3xx reply fails.
FTPBRIDGE_API bool Abort(ftpbridge_handle session) {
  if (session == nullptr) return false;
  return Guarded("Abort", [&] { return SessionOf(session)->Abort() != nsFTP::Failed; });
}

FTPBRIDGE_API bool ChangeWorkingDirectory(ftpbridge_handle session,
                                          const char* path) {
  if (session == nullptr) return false;
  return Guarded("ChangeWorkingDirectory", [&] {
    return SessionOf(session)->ChangeWorkingDirectory(Text(path)) == nsFTP::Accepted;
  });
}

FTPBRIDGE_API bool ChangeToParentDirectory(ftpbridge_handle session) {
  if (session == nullptr) return false;
  return Guarded("ChangeToParentDirectory", [&] {
    return SessionOf(session)->ChangeToParentDirectory() == nsFTP::Accepted;
  });
}

FTPBRIDGE_API bool MakeDirectory(ftpbridge_handle session, const char* path) {
  if (session == nullptr) return false;
  return Guarded("MakeDirectory", [&] {
    return SessionOf(session)->MakeDirectory(Text(path)) == nsFTP::Accepted;
  });
}

FTPBRIDGE_API bool RemoveDir(ftpbridge_handle session, const char* path) {
  if (session == nullptr) return false;
  return Guarded("RemoveDir", [&] {
    return SessionOf(session)->RemoveDir(Text(path)) == nsFTP::Accepted;
  });
}

FTPBRIDGE_API bool Delete(ftpbridge_handle session, const char* path) {
  if (session == nullptr) return false;
  return Guarded("Delete", [&] {
    return SessionOf(session)->Delete(Text(path)) == nsFTP::Accepted;
  });
}

FTPBRIDGE_API bool Rename(ftpbridge_handle session, const char* old_path,
                          const char* new_path) {
  if (session == nullptr) return false;
  return Guarded("Rename", [&] {
    return SessionOf(session)->Rename(Text(old_path), Text(new_path)) ==
           nsFTP::Accepted;
  });
}

}  // extern "C"
