// The manual page ftpbridge.1, made from the texts of the help.
#ifndef FTPBRIDGE_TOOLS_MANPAGE_H_
#define FTPBRIDGE_TOOLS_MANPAGE_H_

#include <string>

namespace CLI {
class App;
}

namespace cli {

// roff for man(1), written as a manual page: NAME, SYNOPSIS, DESCRIPTION, a
// section per command with its options (from the same texts as --help),
// OPTIONS, EXIT STATUS, ENVIRONMENT, FILES, EXAMPLES.
std::string ManPage(const CLI::App& app);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_MANPAGE_H_
