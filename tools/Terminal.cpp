/*
 * Passes the client's terminal calls on to the platform layer, so that callers need not include
 * Platform.h.
 */
#include "Terminal.h"

#include <cstdio>

#include "Platform.h"

namespace cli {

bool IsTerminal(int fd) { return platform::IsTerminal(fd); }

std::optional<std::string> ReadSecret(const std::string& prompt) {
  return platform::AskWithoutEcho(prompt);
}

int TerminalColumns(int fd, int fallback) { return platform::TerminalColumns(fd, fallback); }

}  // namespace cli
