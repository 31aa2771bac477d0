// Where the client's user names and passwords come from: the URL, the
// environment, ~/.netrc, or a prompt on the terminal.
#ifndef FTPBRIDGE_TOOLS_CREDENTIALS_H_
#define FTPBRIDGE_TOOLS_CREDENTIALS_H_

#include <cstdint>
#include <string>

#include "Url.h"

namespace cli {

struct Logon {
  std::string User;
  std::string Password;
};

// The firewall or proxy in front of the server; Type 0 is a direct logon.
struct Firewall {
  int Type = 0;
  std::string Host;
  std::uint16_t Port = 21;
  std::string User;
  std::string Password;
};

// The user is the URL's, else the login of the host's ~/.netrc entry, else
// "anonymous". The password is the URL's, else $FTP_PASSWORD, else the
// netrc entry's, else typed at a prompt on the terminal (which standard
// input need not be);
// anonymous logons that find none use "anonymous@". Throws Failure when a
// password is needed and none can be had.
Logon ResolveLogon(const FtpUrl& url);

// Checks the firewall options against the scheme's needs and fills in the
// firewall password ($FTP_FIREWALL_PASSWORD or a prompt). address is
// "HOST[:PORT]". Throws Failure on a bad combination.
Firewall ResolveFirewall(int type, const std::string& address, const std::string& user);

// The netrc file: $NETRC when set, else $HOME/.netrc. Empty when unreadable.
std::string ReadNetrcFile();

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_CREDENTIALS_H_
