// Logging on: the logon schemes as a table of steps, and the one interpreter
// that walks a scheme's row.
#include <array>
#include <cstdint>
#include <string>

#include "ftp/FTPClient.h"

namespace nsFTP {

namespace {

// A row is read as steps of three values from an index: the command code,
// the index of the next step on a 2xx reply, and on a 3xx reply. kDone ends
// the logon with success, kFail with failure. Unused places hold 0.
constexpr std::int32_t kDone = -2;
constexpr std::int32_t kFail = -1;
constexpr std::size_t kRowLength = 18;
constexpr std::size_t kSchemes = 9;

using Row = std::array<std::int32_t, kRowLength>;

constexpr std::array<Row, kSchemes> kLogonTable = {{
    {0, -2, 3, 1, -2, 6, 2, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 6, 3, 4, 6, -1, 5, -1, 9, 0, -2, 12, 1, -2, 15, 2, -2, -1},
    {3, 6, 3, 4, 6, -1, 6, -2, 9, 1, -2, 12, 2, -2, -1, 0, 0, 0},
    {7, 3, 3, 0, -2, 6, 1, -2, 9, 2, -2, -1, 0, 0, 0, 0, 0, 0},
    {3, 6, 3, 4, 6, -1, 0, -2, 9, 1, -2, 12, 2, -2, -1, 0, 0, 0},
    {6, -2, 3, 1, -2, 6, 2, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {8, 6, 3, 4, 6, -1, 0, -2, 9, 1, -2, 12, 2, -2, -1, 0, 0, 0},
    {9, -1, 3, 1, -2, 6, 2, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {10, -2, 3, 11, -2, 6, 2, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
}};

constexpr std::int32_t kCommandCodes = 12;

// Every step reachable from index 0 names a known command and leads only
// forward to a whole step, so the walk always ends inside its row.
constexpr bool WellFormed(const Row& row, std::size_t index) {
  if (index + 2 >= kRowLength) return false;
  if (row[index] < 0 || row[index] >= kCommandCodes) return false;
  for (std::size_t branch = 1; branch <= 2; ++branch) {
    const std::int32_t next = row[index + branch];
    if (next == kDone || next == kFail) continue;
    if (next <= static_cast<std::int32_t>(index) ||
        !WellFormed(row, static_cast<std::size_t>(next))) {
      return false;
    }
  }
  return true;
}

constexpr bool TableWellFormed() {
  for (const Row& row : kLogonTable) {
    if (!WellFormed(row, 0)) return false;
  }
  return true;
}
static_assert(TableWellFormed());

std::string CommandLine(std::int32_t code, const CLogonSettings& s,
                        const std::string& server) {
  switch (code) {
    case 0: return "USER " + s.User;
    case 1: return "PASS " + s.Password;
    case 2: return "ACCT " + s.Account;
    case 3: return "USER " + s.FirewallUser;
    case 4: return "PASS " + s.FirewallPassword;
    case 5: return "SITE " + server;
    case 6: return "USER " + s.User + "@" + server;
    case 7: return "OPEN " + server;
    case 8: return "USER " + s.FirewallUser + "@" + server;
    case 9: return "USER " + s.User + "@" + server + " " + s.FirewallUser;
    case 10: return "USER " + s.User + "@" + s.FirewallUser + "@" + server;
    case 11: return "PASS " + s.Password + "@" + s.FirewallPassword;
  }
  return std::string();
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// A text that would split a command line is refused before anything is
// sent, so a logon never stops half-way on a server waiting for more.
bool SettingsSendable(const CLogonSettings& s) {
  for (const std::string* text :
       {&s.Host, &s.User, &s.Password, &s.Account, &s.FirewallHost,
        &s.FirewallUser, &s.FirewallPassword}) {
    if (HasLineBreak(*text)) return false;
  }
  return true;
}

}  // namespace

bool CFTPClient::Login(const CLogonSettings& settings) {
  Logon = settings;
  TakeTlsPrefix(Logon.Host, Logon.Tls.Mode);
  LastErrorText.clear();
  if (Logon.FirewallType < 0 ||
      Logon.FirewallType >= static_cast<std::int32_t>(kSchemes)) {
    ReportError("Logon failed.", kSource, kLineLogonFailed);
    return false;
  }
  if (!SettingsSendable(Logon)) return false;

  const bool direct = Logon.FirewallType == NoFirewall;
  const std::string& host = direct ? Logon.Host : Logon.FirewallHost;
  const std::uint16_t port = direct ? Logon.Port : Logon.FirewallPort;
  std::string server = Logon.Host;
  if (Logon.Port != 21) {
    server += ':';
    server += std::to_string(Logon.Port);
  }

  if (IsConnected()) Logout();
  if (!OpenControlConnection(host, port)) return false;
  const std::int32_t tls = Logon.Tls.Mode;
  if (tls == CTlsSettings::Implicit && !SecureControl(host)) return false;

  CServerReply greeting;
  if (!ReadReply(greeting) || greeting.Class() != '2') return false;
  if (tls == CTlsSettings::Explicit && !NegotiateAuthTls(host)) return false;

  const Row& row = kLogonTable[static_cast<std::size_t>(Logon.FirewallType)];
  std::size_t index = 0;
  for (;;) {
    if (!SendCommand(CommandLine(row[index], Logon, server))) return false;
    CServerReply reply;
    if (!ReadReply(reply)) return false;
    const char reply_class = reply.Class();
    if (reply_class != '2' && reply_class != '3') return false;
    const std::int32_t next = row[index + static_cast<std::size_t>(reply_class - '0') - 1];
    if (next == kDone) {
      if (tls != CTlsSettings::None && !ProtectDataChannel()) return false;
      return ChangeWorkingDirectory("/") == Accepted;
    }
    if (next == kFail) {
      ReportError("Logon failed.", kSource, kLineLogonFailed);
      return false;
    }
    index = static_cast<std::size_t>(next);
  }
}

}  // namespace nsFTP
