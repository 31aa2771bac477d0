// The logon exports and the one-line command exports.
#include "library/BackgroundTransfers.h"
#include "library/Diagnosed.h"
#include "library/Frame.h"

using ftpbridge::Guarded;
using ftpbridge::SessionOf;
using ftpbridge::Text;

// The header's scheme numbers are the engine's.
static_assert(FTPBRIDGE_LOGON_DIRECT == nsFTP::NoFirewall);
// Each line ties a public scheme number to the engine's value at compile time, so a renumbering on
// either side stops the build. loginEx relies on this, since it hands its number to the engine
// unmapped.
static_assert(FTPBRIDGE_LOGON_SITE_HOST == nsFTP::SiteHost);
static_assert(FTPBRIDGE_LOGON_USER_AT_HOST_FIREWALL == nsFTP::UserAtHostFirewall);
static_assert(FTPBRIDGE_LOGON_OPEN_HOST == nsFTP::OpenHost);
static_assert(FTPBRIDGE_LOGON_FIREWALL_THEN_DIRECT == nsFTP::FirewallLogonThenDirect);
static_assert(FTPBRIDGE_LOGON_USER_AT_HOST == nsFTP::UserAtHost);
static_assert(FTPBRIDGE_LOGON_FIREWALL_USER_AT_HOST == nsFTP::FirewallUserAtHost);
static_assert(FTPBRIDGE_LOGON_USER_AT_HOST_FWUSER == nsFTP::UserAtHostFwUser);
static_assert(FTPBRIDGE_LOGON_USER_AT_FWUSER_AT_HOST == nsFTP::UserAtFwUserAtHost);

namespace {

// Logs the engine on and keeps the settings for the session's workers.
bool LogOn(ftpbridge::SessionRecord& session, const nsFTP::CLogonSettings& settings) {
  // The settings are stored before the logon is tried and stay stored when it fails, because
  // background workers log on from this copy and not from the engine.
  session.Logon = settings;
  // Idle workers still hold the earlier logon. They are closed before the engine logs on, so that
  // no later transfer runs under the old account or host.
  ftpbridge::ForgetIdleWorkers(session);
  return session.Engine->Login(settings);
}

}  // namespace

extern "C" {

FTPBRIDGE_API FTPBRIDGE_BOOL login(ftpbridge_handle session, const char* host, int32_t port,
                                   const char* user, const char* password) {
  // The reference is held for the whole call, so the record outlives the body. The lookup comes
  // first because Diagnosed reaches the session's diagnostics before its own handler is in place.
  const auto s = SessionOf(session);
  if (!s) return false;
  return ftpbridge::Diagnosed(s, "login", [&] {
    // A null text becomes an empty one here. The last argument is the account, which only loginEx
    // lets the caller give.
    nsFTP::CLogonSettings settings(Text(host), static_cast<std::uint16_t>(port), Text(user),
                                   Text(password), std::string());
    // The TLS settings live in the session's record, not in the arguments. Copied before LogOn,
    // they also reach the kept settings, so workers use the same ones.
    settings.Tls = s.Record().Tls;
    return LogOn(s.Record(), settings);
  });
}

FTPBRIDGE_API FTPBRIDGE_BOOL loginEx(ftpbridge_handle session, const char* host, int32_t port,
                                     const char* user, const char* password, const char* account,
                                     const char* firewall_host, int32_t firewall_port,
                                     const char* firewall_user, const char* firewall_password,
                                     int32_t firewall_type) {
  const auto s = SessionOf(session);
  if (!s) return false;
  // Differs from login only in the account and the firewall fields. Both end in LogOn, so closing
  // idle workers and keeping the settings stay the same for the two.
  return ftpbridge::Diagnosed(s, "loginEx", [&] {
    nsFTP::CLogonSettings settings(Text(host), static_cast<std::uint16_t>(port), Text(user),
                                   Text(password), Text(account));
    settings.FirewallHost = Text(firewall_host);
    settings.FirewallPort = static_cast<std::uint16_t>(firewall_port);
    settings.FirewallUser = Text(firewall_user);
    settings.FirewallPassword = Text(firewall_password);
    // Passed on without a range check or mapping, which works because the assertions above keep
    // both sets of numbers equal.
    settings.FirewallType = firewall_type;
    settings.Tls = s.Record().Tls;
    return LogOn(s.Record(), settings);
  });
}

FTPBRIDGE_API FTPBRIDGE_BOOL Noop(ftpbridge_handle session) {
  const auto s = SessionOf(session);
  if (!s) return false;
  // Only Accepted counts as success. A refusal gives false just as an exception does, but only the
  // exception is logged under this name.
  return ftpbridge::Diagnosed(s, "Noop", [&] { return s->Noop() == nsFTP::Accepted; });
}

// A refusal still answers the abort, so only a missing or 1xx/3xx reply fails.
FTPBRIDGE_API FTPBRIDGE_BOOL Abort(ftpbridge_handle session) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return ftpbridge::Diagnosed(s, "Abort", [&] { return s->Abort() != nsFTP::Failed; });
}

FTPBRIDGE_API FTPBRIDGE_BOOL ChangeWorkingDirectory(ftpbridge_handle session, const char* path) {
  const auto s = SessionOf(session);
  if (!s) return false;
  // The path is copied inside the body, so an exception thrown while copying it also ends as false
  // and a log entry instead of crossing the C boundary.
  return ftpbridge::Diagnosed(s, "ChangeWorkingDirectory", [&] {
    return s->ChangeWorkingDirectory(Text(path)) == nsFTP::Accepted;
  });
}

FTPBRIDGE_API FTPBRIDGE_BOOL ChangeToParentDirectory(ftpbridge_handle session) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return ftpbridge::Diagnosed(s, "ChangeToParentDirectory",
                              [&] { return s->ChangeToParentDirectory() == nsFTP::Accepted; });
}

FTPBRIDGE_API FTPBRIDGE_BOOL MakeDirectory(ftpbridge_handle session, const char* path) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return ftpbridge::Diagnosed(s, "MakeDirectory",
                              [&] { return s->MakeDirectory(Text(path)) == nsFTP::Accepted; });
}

FTPBRIDGE_API FTPBRIDGE_BOOL RemoveDir(ftpbridge_handle session, const char* path) {
  const auto s = SessionOf(session);
  if (!s) return false;
  // The comparison turns the engine's result into the bool that Diagnosed needs: true empties the
  // last error, false leaves its reason for getLastError.
  return ftpbridge::Diagnosed(s, "RemoveDir",
                              [&] { return s->RemoveDir(Text(path)) == nsFTP::Accepted; });
}

FTPBRIDGE_API FTPBRIDGE_BOOL Delete(ftpbridge_handle session, const char* path) {
  const auto s = SessionOf(session);
  if (!s) return false;
  return ftpbridge::Diagnosed(s, "Delete",
                              [&] { return s->Delete(Text(path)) == nsFTP::Accepted; });
}

FTPBRIDGE_API FTPBRIDGE_BOOL Rename(ftpbridge_handle session, const char* old_path,
                                    const char* new_path) {
  const auto s = SessionOf(session);
  if (!s) return false;
  // One result covers the whole rename: the caller gets a single true or false, and the reason for
  // a false from getLastError.
  return ftpbridge::Diagnosed(
      s, "Rename", [&] { return s->Rename(Text(old_path), Text(new_path)) == nsFTP::Accepted; });
}

}  // extern "C"
