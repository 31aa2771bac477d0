#ifndef FTPBRIDGE_FTP_LOGONSETTINGS_H_
#define FTPBRIDGE_FTP_LOGONSETTINGS_H_

#include <cstdint>
#include <string>

namespace nsFTP {

// The logon scheme: 0 direct, 1 to 8 the firewall and proxy schemes; what
// each sends is told once, in include/ftpbridge_logon.h.
enum FirewallType : std::int32_t {
  NoFirewall = 0,
  SiteHost = 1,
  UserAtHostFirewall = 2,
  OpenHost = 3,
  FirewallLogonThenDirect = 4,
  UserAtHost = 5,
  FirewallUserAtHost = 6,
  UserAtHostFwUser = 7,
  UserAtFwUserAtHost = 8,
};

// TLS of a logon and of every data connection and background transfer made
// with it.
struct CTlsSettings {
  enum Modes : std::int32_t { None = 0, Explicit = 1, Implicit = 2 };
  // None; Explicit: AUTH TLS after the greeting, required; Implicit: TLS
  // from the first byte.
  std::int32_t Mode = None;
  // Off only by explicit choice: the certificate is then not checked at all.
  bool Verify = true;
  // A PEM file of extra trusted certificates; empty for none.
  std::string CaFile;
  // SHA-256 of the server's public key (64 hex digits); empty for none.
  std::string Pin;
};

struct CLogonSettings {
  CLogonSettings() = default;
  CLogonSettings(std::string host, std::uint16_t port, std::string user, std::string password,
                 std::string account)
      : Host(std::move(host)),
        Port(port),
        User(std::move(user)),
        Password(std::move(password)),
        Account(std::move(account)) {}

  std::string Host;
  std::uint16_t Port = 21;
  std::string User = "anonymous";
  std::string Password;
  std::string Account;
  std::string FirewallHost;
  std::string FirewallUser;
  std::string FirewallPassword;
  std::uint16_t FirewallPort = 21;
  std::int32_t FirewallType = NoFirewall;
  CTlsSettings Tls;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_LOGONSETTINGS_H_
