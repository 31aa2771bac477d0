#include "Terminal.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <atomic>
#else
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cstdio>

namespace cli {

namespace {

#ifdef _WIN32
// The console input mode to put back when Ctrl-C ends the program while echo
// is off; the control handler runs on a thread of its own.
std::atomic<HANDLE> EchoInput{nullptr};
std::atomic<DWORD> EchoMode{0};

BOOL WINAPI RestoreEcho(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    if (HANDLE input = EchoInput.load()) SetConsoleMode(input, EchoMode.load());
  }
  return FALSE;  // the next handler (in the end the default one) goes on
}
#else
volatile std::sig_atomic_t Interrupted = 0;

void NoteInterrupt(int) { Interrupted = 1; }
#endif

}  // namespace

#ifdef _WIN32
bool IsTerminal(int fd) { return _isatty(fd) != 0; }
#else
bool IsTerminal(int fd) { return isatty(fd) == 1; }
#endif

#ifdef _WIN32
std::optional<std::string> ReadSecret(const std::string& prompt) {
  if (!IsTerminal(_fileno(stdin))) return std::nullopt;
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);

  // Line input without echo; Ctrl-C puts the echo back before the default
  // handler ends the program.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  const bool have_saved = GetConsoleMode(input, &saved) != 0;
  if (have_saved) {
    EchoMode = saved;
    EchoInput = input;
    SetConsoleCtrlHandler(RestoreEcho, TRUE);
    SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) |
                              ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  }
  std::string line;
  bool got_line = false;
  char c;
  DWORD got = 0;
  while (ReadFile(input, &c, 1, &got, nullptr) && got == 1) {
    if (c == '\n') {
      got_line = true;
      break;
    }
    line.push_back(c);
  }
  if (have_saved) {
    SetConsoleMode(input, saved);
    EchoInput = nullptr;
    SetConsoleCtrlHandler(RestoreEcho, FALSE);
    // Without echo the Enter key left the cursor on the prompt's line.
    std::fputc('\n', stderr);
  }
  if (!got_line && line.empty()) {
    if (!have_saved) std::fputc('\n', stderr);
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}
#else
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
#endif

#ifdef _WIN32
int TerminalColumns(int fd, int fallback) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return fallback;
}
#else
int TerminalColumns(int fd, int fallback) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return fallback;
}
#endif

}  // namespace cli
