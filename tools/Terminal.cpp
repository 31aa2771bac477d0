#include "Terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace cli {

namespace {

volatile std::sig_atomic_t Interrupted = 0;

void NoteInterrupt(int) { Interrupted = 1; }

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

std::optional<std::string> ReadSecret(const std::string& prompt) {
  if (!IsTerminal(STDIN_FILENO)) return std::nullopt;
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);

  // Ctrl-C must not leave the terminal without echo: the read is
  // interrupted, echo comes back, and then the signal takes its usual course.
  struct sigaction on_interrupt {
  }, previous{};
  on_interrupt.sa_handler = NoteInterrupt;
  sigemptyset(&on_interrupt.sa_mask);
  sigaction(SIGINT, &on_interrupt, &previous);
  Interrupted = 0;

  termios saved{};
  const bool have_saved = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (have_saved) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool got_line = false;
  char c;
  while (!Interrupted && read(STDIN_FILENO, &c, 1) == 1) {
    if (c == '\n') {
      got_line = true;
      break;
    }
    line.push_back(c);
  }
  if (have_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  sigaction(SIGINT, &previous, nullptr);
  if (Interrupted) {
    std::fputc('\n', stderr);
    std::raise(SIGINT);
  }
  if (!got_line && line.empty()) {
    std::fputc('\n', stderr);
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int TerminalColumns(int fd, int fallback) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return fallback;
}

}  // namespace cli
