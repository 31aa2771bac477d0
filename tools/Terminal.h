// The few terminal services the client needs.
#ifndef FTPBRIDGE_TOOLS_TERMINAL_H_
#define FTPBRIDGE_TOOLS_TERMINAL_H_

#include <optional>
#include <string>

namespace cli {

bool IsTerminal(int fd);

// Shows prompt on the terminal and reads one line typed there with echo off
// (standard input when it is a terminal, else the process's terminal, so
// that standard input may carry data). nullopt when there is no terminal or
// at the end of input.
std::optional<std::string> ReadSecret(const std::string& prompt);

// Columns of the terminal on fd, or fallback.
int TerminalColumns(int fd, int fallback = 80);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_TERMINAL_H_
