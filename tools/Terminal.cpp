/*
 * Forwards to the platform layer, and asks for a secret only when standard input is a terminal, so
 * piped input is not read as an answer.
 */
#include "Terminal.h"

#include <cstdio>

#include "Platform.h"

namespace cli {

bool IsTerminal(int fd) { return platform::IsTerminal(fd); }

std::optional<std::string> ReadSecret(const std::string& prompt) {
  if (!IsTerminal(platform::StandardInput())) return std::nullopt;
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  return platform::ReadLineWithoutEcho();
}

int TerminalColumns(int fd, int fallback) { return platform::TerminalColumns(fd, fallback); }

}  // namespace cli
