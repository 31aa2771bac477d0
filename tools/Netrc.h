// ~/.netrc: "machine NAME login USER password SECRET" entries and a
// "default" entry, as ftp(1) and curl read them.
#ifndef FTPBRIDGE_TOOLS_NETRC_H_
#define FTPBRIDGE_TOOLS_NETRC_H_

#include <optional>
#include <string>
#include <string_view>

namespace cli {

struct NetrcEntry {
  std::optional<std::string> Login;
  std::optional<std::string> Password;
};

// The entry for host: the first "machine" entry with that name (letter case
// ignored), else the "default" entry. When login is given, an entry naming
// another login is passed over. Tokens are separated by blanks or line ends
// and may be written in double quotes with backslash escapes; "macdef"
// bodies (up to the next empty line) are skipped.
std::optional<NetrcEntry> FindNetrcEntry(std::string_view text, std::string_view host,
                                         const std::optional<std::string>& login);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_NETRC_H_
