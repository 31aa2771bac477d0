/*
 * Settles who logs on, and with which password, before any connection is made. The logon and the
 * firewall are resolved separately, but both take the first source that has an answer and put the
 * terminal prompt last, so a script that supplies its passwords is never stopped by a question.
 * Nothing is cached between calls: the environment and the netrc file are read anew each time.
 * What cannot be settled ends in a Failure with status kUsage.
 */
#include "Credentials.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Failure.h"
#include "Netrc.h"
#include "Terminal.h"
#include "ftpbridge.h"
#include "ftpbridge_logon.h"

namespace cli {

namespace {

// A variable that is set but empty counts as set: an empty FTP_PASSWORD is used as the password
// and suppresses the prompt.
std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool IsAnonymous(const std::string& user) { return user == "anonymous" || user == "ftp"; }

// Schemes that send the firewall user and the firewall password, from the
// library's description of the schemes.
bool NeedsFirewallUser(int type) {
#define FTPBRIDGE_SCHEME_NEEDS_USER(number, summary, fwuser, fwpass) \
  if (type == number) return fwuser != 0;
  // The table expands to one "if" per scheme, so a new row in the library's header is covered here
  // without a change. A number with no row needs nothing.
  FTPBRIDGE_LOGON_SCHEME_TABLE(FTPBRIDGE_SCHEME_NEEDS_USER)
#undef FTPBRIDGE_SCHEME_NEEDS_USER
  return false;
}
bool NeedsFirewallPassword(int type) {
#define FTPBRIDGE_SCHEME_NEEDS_PASSWORD(number, summary, fwuser, fwpass) \
  if (type == number) return fwpass != 0;
  FTPBRIDGE_LOGON_SCHEME_TABLE(FTPBRIDGE_SCHEME_NEEDS_PASSWORD)
#undef FTPBRIDGE_SCHEME_NEEDS_PASSWORD
  return false;
}

}  // namespace

std::string ReadNetrcFile() {
  std::string path;
  // NETRC replaces the file in HOME rather than adding to it: when the file it names cannot be
  // opened, HOME is not tried.
  if (auto netrc = Environment("NETRC")) {
    path = *netrc;
  } else if (auto home = Environment("HOME")) {
    path = *home + "/.netrc";
  } else {
    return "";
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Logon ResolveLogon(const FtpUrl& url) {
  Logon logon;
  std::optional<NetrcEntry> netrc;
  // Reads the netrc file at the first question only, so a URL with both user and password never
  // touches it. When no entry matches, an empty one is stored, which keeps later calls from
  // reading the file again.
  auto netrc_entry = [&]() -> const std::optional<NetrcEntry>& {
    if (!netrc) netrc = FindNetrcEntry(ReadNetrcFile(), url.Host, url.User);
    if (!netrc) netrc = NetrcEntry{};
    return netrc;
  };

  if (url.User) {
    logon.User = *url.User;
  } else if (netrc_entry()->Login) {
    logon.User = *netrc_entry()->Login;
  } else {
    logon.User = "anonymous";
  }

  if (url.Password) {
    logon.Password = *url.Password;
    return logon;
  }
  // FTP_PASSWORD belongs to a named account, so it is not sent with an anonymous logon.
  if (!IsAnonymous(logon.User)) {
    if (auto env = Environment("FTP_PASSWORD")) {
      logon.Password = *env;
      return logon;
    }
  }
  // An entry for alice must not lend its password to bob; an entry without a login serves
  // whichever user was chosen above.
  if (netrc_entry()->Password && (!netrc_entry()->Login || *netrc_entry()->Login == logon.User)) {
    logon.Password = *netrc_entry()->Password;
    return logon;
  }
  if (IsAnonymous(logon.User)) {
    logon.Password = "anonymous@";
    return logon;
  }
  if (auto typed =
          ReadSecret("Password for " + logon.User + "@" + BracketedHost(url.Host) + ": ")) {
    logon.Password = *typed;
    return logon;
  }
  throw Failure(kUsage, "no password for " + logon.User + "@" + BracketedHost(url.Host) +
                            " (put it in the URL, FTP_PASSWORD or ~/.netrc, or run on a terminal)");
}

Firewall ResolveFirewall(int type, const std::string& address, const std::string& user) {
  Firewall firewall;
  firewall.Type = type;
  if (type == FTPBRIDGE_LOGON_DIRECT) {
    if (!address.empty() || !user.empty()) {
      throw Failure(kUsage, "--firewall and --firewall-user need --firewall-type 1 to " +
                                std::to_string(FTPBRIDGE_LOGON_SCHEMES - 1));
    }
    return firewall;
  }
  if (type < FTPBRIDGE_LOGON_DIRECT || type >= FTPBRIDGE_LOGON_SCHEMES) {
    throw Failure(kUsage,
                  "--firewall-type must be 0 to " + std::to_string(FTPBRIDGE_LOGON_SCHEMES - 1));
  }
  if (address.empty()) throw Failure(kUsage, "--firewall-type needs --firewall HOST[:PORT]");

  // "HOST[:PORT]" parses like the authority of a URL.
  std::string error;
  // "proxy:2121" gives host proxy and port 2121. "proxy/x" parses too but is refused for its path,
  // and "joe@proxy" for its user, which has an option of its own; error may then be empty, so the
  // message goes without a detail.
  auto parsed = ParseFtpUrl("ftp://" + address, &error);
  if (!parsed || parsed->User || parsed->Path != "/") {
    // An address with a user part may hold a password: it is not repeated.
    const std::string shown = address.find('@') == std::string::npos ? " '" + address + "'" : "";
    throw Failure(kUsage, "bad --firewall address" + shown + (error.empty() ? "" : ": " + error));
  }
  firewall.Host = parsed->Host;
  firewall.Port = parsed->Port;
  firewall.User = user;
  if (NeedsFirewallUser(type) && user.empty()) {
    throw Failure(kUsage, "--firewall-type " + std::to_string(type) + " needs --firewall-user");
  }
  // Other schemes leave the password empty and ask nothing.
  if (NeedsFirewallPassword(type)) {
    if (auto env = Environment("FTP_FIREWALL_PASSWORD")) {
      firewall.Password = *env;
    } else if (auto typed = ReadSecret("Firewall password for " + user + "@" +
                                       BracketedHost(firewall.Host) + ": ")) {
      firewall.Password = *typed;
    } else {
      throw Failure(kUsage,
                    "no firewall password (set FTP_FIREWALL_PASSWORD or run on a terminal)");
    }
  }
  return firewall;
}

}  // namespace cli
