// Logging on: the logon schemes as a table of named steps, and the one
// interpreter that walks a scheme's row. What each scheme sends is told in
// include/ftpbridge_logon.h.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "ftp/CommandText.h"
#include "ftp/FTPClient.h"

namespace nsFTP {

namespace {

// The command lines a logon step can send.
enum class Send : std::int32_t {
  User,                      // USER user
  Pass,                      // PASS pass
  Account,                   // ACCT account
  FirewallUser,              // USER fwuser
  FirewallPass,              // PASS fwpass
  SiteHost,                  // SITE server
  UserAtHost,                // USER user@server
  OpenHost,                  // OPEN server
  FirewallUserAtHost,        // USER fwuser@server
  UserAtHostFirewallUser,    // USER user@server fwuser
  UserAtFirewallUserAtHost,  // USER user@fwuser@server
  PassAtFirewallPass,        // PASS pass@fwpass
};

// Where a reply leads: to a later step of the row (its index), or to the end.
constexpr std::int32_t kDone = -2;
constexpr std::int32_t kFail = -1;

struct Step {
  Send Command;
  std::int32_t On2xx;
  std::int32_t On3xx;
};

constexpr std::size_t kMaxSteps = 6;
struct Scheme {
  std::size_t Length;
  std::array<Step, kMaxSteps> Steps;
};
constexpr std::size_t kSchemes = 9;

// The direct sequence as it ends every scheme, starting at step index first.
constexpr Step UserStep(std::int32_t at) { return {Send::User, kDone, at + 1}; }
constexpr Step PassStep(std::int32_t at) { return {Send::Pass, kDone, at + 1}; }
constexpr Step AccountStep() { return {Send::Account, kDone, kFail}; }

constexpr std::array<Scheme, kSchemes> kLogonTable = {{
    {3, {UserStep(0), PassStep(1), AccountStep()}},
    {6,
     {Step{Send::FirewallUser, 2, 1}, Step{Send::FirewallPass, 2, kFail},
      Step{Send::SiteHost, kFail, 3}, UserStep(3), PassStep(4), AccountStep()}},
    {5,
     {Step{Send::FirewallUser, 2, 1}, Step{Send::FirewallPass, 2, kFail},
      Step{Send::UserAtHost, kDone, 3}, PassStep(3), AccountStep()}},
    {4, {Step{Send::OpenHost, 1, 1}, UserStep(1), PassStep(2), AccountStep()}},
    {5,
     {Step{Send::FirewallUser, 2, 1}, Step{Send::FirewallPass, 2, kFail}, UserStep(2), PassStep(3),
      AccountStep()}},
    {3, {Step{Send::UserAtHost, kDone, 1}, PassStep(1), AccountStep()}},
    {5,
     {Step{Send::FirewallUserAtHost, 2, 1}, Step{Send::FirewallPass, 2, kFail}, UserStep(2),
      PassStep(3), AccountStep()}},
    {3, {Step{Send::UserAtHostFirewallUser, kFail, 1}, PassStep(1), AccountStep()}},
    {3,
     {Step{Send::UserAtFirewallUserAtHost, kDone, 1}, Step{Send::PassAtFirewallPass, kDone, 2},
      AccountStep()}},
}};

// Every step of a row leads only forward to a step of the same row, so the
// walk always ends inside it.
constexpr bool TableWellFormed() {
  for (const Scheme& scheme : kLogonTable) {
    if (scheme.Length == 0 || scheme.Length > kMaxSteps) return false;
    for (std::size_t i = 0; i < scheme.Length; ++i) {
      for (std::int32_t next : {scheme.Steps[i].On2xx, scheme.Steps[i].On3xx}) {
        if (next == kDone || next == kFail) continue;
        if (next <= static_cast<std::int32_t>(i) ||
            next >= static_cast<std::int32_t>(scheme.Length)) {
          return false;
        }
      }
    }
  }
  return true;
}
static_assert(TableWellFormed());

std::string CommandLine(Send command, const CLogonSettings& s, const std::string& server) {
  switch (command) {
    case Send::User: return "USER " + s.User;
    case Send::Pass: return "PASS " + s.Password;
    case Send::Account: return "ACCT " + s.Account;
    case Send::FirewallUser: return "USER " + s.FirewallUser;
    case Send::FirewallPass: return "PASS " + s.FirewallPassword;
    case Send::SiteHost: return "SITE " + server;
    case Send::UserAtHost: return "USER " + s.User + "@" + server;
    case Send::OpenHost: return "OPEN " + server;
    case Send::FirewallUserAtHost: return "USER " + s.FirewallUser + "@" + server;
    case Send::UserAtHostFirewallUser:
      return "USER " + s.User + "@" + server + " " + s.FirewallUser;
    case Send::UserAtFirewallUserAtHost:
      return "USER " + s.User + "@" + s.FirewallUser + "@" + server;
    case Send::PassAtFirewallPass: return "PASS " + s.Password + "@" + s.FirewallPassword;
  }
  return std::string();
}

// A text that would split a command line is refused before anything is
// sent, so a logon never stops half-way on a server waiting for more.
bool SettingsSendable(const CLogonSettings& s) {
  for (const std::string* text : {&s.Host, &s.User, &s.Password, &s.Account, &s.FirewallHost,
                                  &s.FirewallUser, &s.FirewallPassword}) {
    if (HoldsLineBreak(*text)) return false;
  }
  return true;
}

// The folder of a 257 reply: '257 "/home/u" is current', with "" standing
// for a quote inside the name. Empty for any other reply, and for a name
// that is empty, unclosed or holds a CR (which no command line could carry
// back to the server).
std::string QuotedFolder(const CServerReply& reply) {
  if (std::string(reply.Code) != "257") return std::string();
  const std::string& text = reply.Text;
  std::size_t open = text.find('"');
  if (open == std::string::npos) return std::string();
  std::string folder;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') break;
    if (text[i] != '"') {
      folder.push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '"') {
      folder.push_back('"');
      ++i;
      continue;
    }
    return folder;
  }
  return std::string();
}

// The target host as a proxy or firewall reads it: an IPv6 address with a
// port goes in brackets, so "::1" and port 2121 never read as "::1:2121".
std::string ServerText(const std::string& host, std::uint16_t port) {
  if (port == 21) return host;
  const bool bare_ipv6 = host.find(':') != std::string::npos && host.front() != '[';
  return (bare_ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

bool CFTPClient::Login(const CLogonSettings& settings) {
  Logon = settings;
  Diag.SetSecrets({Logon.Password, Logon.FirewallPassword, Logon.Account});
  TakeTlsPrefix(Logon.Host, Logon.Tls.Mode);
  LastErrorText.clear();
  Home.clear();
  if (Logon.FirewallType < 0 || Logon.FirewallType >= static_cast<std::int32_t>(kSchemes)) {
    ReportError("Logon failed.", kSource, kLineLogonFailed);
    Diag.ReplaceFailure("no such logon scheme", FailureKind::BadArgument);
    return false;
  }
  if (!SettingsSendable(Logon)) {
    Diag.NoteFailure("a logon text holds CR, LF or NUL", FailureKind::BadArgument);
    return false;
  }

  const bool direct = Logon.FirewallType == NoFirewall;
  const std::string& host = direct ? Logon.Host : Logon.FirewallHost;
  const std::uint16_t port = direct ? Logon.Port : Logon.FirewallPort;
  const std::string server = ServerText(Logon.Host, Logon.Port);

  if (IsConnected()) Logout();
  if (!OpenControlConnection(host, port)) return false;
  // A logon that fails in any way leaves no connection behind: nothing is
  // said to a server that never let us in.
  if (!LogonSteps(host, server)) {
    CloseControlConnection();
    return false;
  }
  return true;
}

bool CFTPClient::LogonSteps(const std::string& host, const std::string& server) {
  const std::int32_t tls = Logon.Tls.Mode;
  if (tls == CTlsSettings::Implicit && !SecureControl(host)) return false;

  CServerReply greeting;
  if (!ReadReply(greeting)) {
    // Whatever the socket said, the server never spoke; nothing is left to
    // say goodbye to.
    Diag.ReplaceFailure("no greeting");
    CloseControlConnection();
    return false;
  }
  if (greeting.Class() != '2') return false;
  if (tls == CTlsSettings::Explicit && !NegotiateAuthTls(host)) return false;

  const Scheme& scheme = kLogonTable[static_cast<std::size_t>(Logon.FirewallType)];
  std::size_t index = 0;
  for (;;) {
    if (!SendCommand(CommandLine(scheme.Steps[index].Command, Logon, server))) return false;
    CServerReply reply;
    if (!ReadReply(reply)) return false;
    const char reply_class = reply.Class();
    if (reply_class != '2' && reply_class != '3') return false;
    const Step& step = scheme.Steps[index];
    const std::int32_t next = reply_class == '2' ? step.On2xx : step.On3xx;
    if (next == kDone) {
      if (tls != CTlsSettings::None && !ProtectDataChannel()) return false;
      AskHomeDirectory();
      return ChangeWorkingDirectory("/") == Accepted;
    }
    if (next == kFail) {
      ReportError("Logon failed.", kSource, kLineLogonFailed);
      return false;
    }
    index = static_cast<std::size_t>(next);
  }
}

// The answer only informs: a refusal or an odd reply leaves Home empty and
// the logon goes on.
void CFTPClient::AskHomeDirectory() {
  std::string folder;
  if (CurrentDirectory(folder)) Home = std::move(folder);
}

bool CFTPClient::CurrentDirectory(std::string& path) {
  if (!SendCommand("PWD")) return false;
  CServerReply reply;
  if (!ReadReply(reply)) return false;
  std::string folder = QuotedFolder(reply);
  if (folder.empty()) return false;
  path = std::move(folder);
  return true;
}

}  // namespace nsFTP
