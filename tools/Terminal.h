// The few terminal services the client needs.
#ifndef FTPBRIDGE_TOOLS_TERMINAL_H_
#define FTPBRIDGE_TOOLS_TERMINAL_H_

#include <optional>
#include <string>

namespace cli {

bool IsTerminal(int fd);

// Shows prompt on standard error and reads one line from standard input with
// echo off. nullopt when standard input is not a terminal or at end of input.
std::optional<std::string> ReadSecret(const std::string& prompt);

// Columns of the terminal on fd, or fallback.
int TerminalColumns(int fd, int fallback = 80);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_TERMINAL_H_
