// The manual page ftpbridge.1, made from the texts of the help.
#ifndef FTPBRIDGE_TOOLS_MANPAGE_H_
#define FTPBRIDGE_TOOLS_MANPAGE_H_

#include <string>

namespace CLI {
class App;
}

namespace cli {

// roff for man(1): the command's summary, then each subcommand's help as
// --help shows it.
std::string ManPage(const CLI::App& app);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_MANPAGE_H_
