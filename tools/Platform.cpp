#include "Platform.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#endif

namespace cli::platform {

namespace {

// Set by the one Ctrl-C handler (a signal handler, or on Windows the
// console's control thread).
std::atomic<int> Requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

// While a line is read without echo, Ctrl-C ends the program at once (after
// the echo is back) instead of asking a transfer to stop.
std::atomic<bool> ReadingSecret{false};

// A line from read_char until LF; nullopt when input ended before anything.
template <typename ReadChar>
std::optional<std::string> ReadLine(ReadChar read_char) {
  std::string line;
  bool got_line = false;
  char c;
  while (!Requested.load() && read_char(c)) {
    if (c == '\n') {
      got_line = true;
      break;
    }
    line.push_back(c);
  }
  if (!got_line && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

bool InterruptRequested() { return Requested.load() != 0; }

#ifdef _WIN32

namespace {

std::atomic<HANDLE> EchoInput{nullptr};
std::atomic<DWORD> EchoMode{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  if (HANDLE input = EchoInput.load()) SetConsoleMode(input, EchoMode.load());
  if (ReadingSecret.load() || event != CTRL_C_EVENT || Requested.load()) {
    return FALSE;  // the default handler ends the program
  }
  Requested = 1;
  return TRUE;
}

}  // namespace

bool IsTerminal(int fd) { return _isatty(fd) != 0; }
int StandardInput() { return _fileno(stdin); }
void BinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}
int StandardError() { return _fileno(stderr); }

int TerminalColumns(int fd, int fallback) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return fallback;
}

std::optional<std::string> AskWithoutEcho(const std::string& prompt) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  bool have_saved = GetConsoleMode(input, &saved) != 0;
  // Standard input carries data: the console is asked instead.
  HANDLE console_in = INVALID_HANDLE_VALUE;
  HANDLE console_out = INVALID_HANDLE_VALUE;
  if (!have_saved) {
    console_in =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console_in == INVALID_HANDLE_VALUE) return std::nullopt;
    input = console_in;
    have_saved = GetConsoleMode(input, &saved) != 0;
    console_out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  }
  auto show = [&](const std::string& text) {
    if (console_out != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(console_out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    }
  };
  ReadingSecret = true;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  if (have_saved) {
    EchoMode = saved;
    EchoInput = input;
    SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                              ENABLE_PROCESSED_INPUT);
  }
  show(prompt);
  auto line = ReadLine([&](char& c) {
    DWORD got = 0;
    return ReadFile(input, &c, 1, &got, nullptr) && got == 1;
  });
  if (have_saved) {
    SetConsoleMode(input, saved);
    EchoInput = nullptr;
  }
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  ReadingSecret = false;
  // Without echo the Enter key left the cursor on the prompt's line.
  show("\n");
  if (console_in != INVALID_HANDLE_VALUE) CloseHandle(console_in);
  if (console_out != INVALID_HANDLE_VALUE) CloseHandle(console_out);
  return line;
}

// Windows has no wcwidth: the wide East Asian blocks and the combining
// marks, which is what file names mostly hold.
int CharacterWidth(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return -1;
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x200B && c <= 0x200F)) return 0;
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x20000 && c <= 0x3FFFD)) {
    return 2;
  }
  return 1;
}

std::optional<PathStatus> StatPath(const std::string& path) {
  struct _stat64 st {};
  if (_stat64(path.c_str(), &st) != 0) return std::nullopt;
  return PathStatus{(st.st_mode & _S_IFMT) == _S_IFDIR, (st.st_mode & _S_IFMT) == _S_IFREG,
                    static_cast<std::int64_t>(st.st_size)};
}

// Either slash separates; the folder of C:\x is the drive's root C:\ and
// that of C:x the drive's current folder C:.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  }
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

int OpenPrivate(const std::string& path, int flags) {
  return _open(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

void ClosePrivate(int fd) { _close(fd); }

bool MakeFolder(const std::string& path) {
  if (_mkdir(path.c_str()) == 0) return true;
  const auto st = StatPath(path);
  return st && st->Folder;
}

InterruptCatcher::InterruptCatcher() {
  Requested = 0;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
InterruptCatcher::~InterruptCatcher() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

#else  // POSIX

namespace {

struct sigaction PreviousAction {};

void OnInterrupt(int) {
  if (ReadingSecret.load() || Requested.load()) {
    // The second Ctrl-C (or one at a password prompt) takes its usual course.
    sigaction(SIGINT, &PreviousAction, nullptr);
    if (!ReadingSecret.load()) raise(SIGINT);
  }
  Requested = 1;
}

void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read at the password prompt returns at once.
  sigaction(SIGINT, &action, &PreviousAction);
}

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }
int StandardInput() { return STDIN_FILENO; }
void BinaryStandardStreams() {}
int StandardError() { return STDERR_FILENO; }

int TerminalColumns(int fd, int fallback) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return fallback;
}

std::optional<std::string> AskWithoutEcho(const std::string& prompt) {
  int in = STDIN_FILENO;
  int out = STDERR_FILENO;
  // Standard input carries data: the terminal is asked instead.
  int terminal = -1;
  if (isatty(STDIN_FILENO) != 1) {
    terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return std::nullopt;
    in = out = terminal;
  }
  auto show = [out](const char* text) {
    for (std::size_t left = std::strlen(text); left > 0;) {
      const ssize_t n = write(out, text, left);
      if (n <= 0) return;
      text += n;
      left -= static_cast<std::size_t>(n);
    }
  };
  Requested = 0;
  ReadingSecret = true;
  CatchInterrupt();
  // Echo goes off before the prompt shows, so nothing typed after it is
  // echoed or thrown away.
  termios saved{};
  const bool have_saved = tcgetattr(in, &saved) == 0;
  if (have_saved) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(in, TCSAFLUSH, &quiet);
  }
  std::fflush(stderr);
  show(prompt.c_str());
  auto line = ReadLine([in](char& c) { return read(in, &c, 1) == 1; });
  if (have_saved) tcsetattr(in, TCSANOW, &saved);
  sigaction(SIGINT, &PreviousAction, nullptr);
  ReadingSecret = false;
  if (Requested.load() || !line) show("\n");
  if (terminal >= 0) close(terminal);
  if (Requested.load()) std::raise(SIGINT);
  return line;
}

int CharacterWidth(char32_t c) {
  // wcwidth knows the characters of a UTF-8 locale only.
  static const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr ||
                           std::setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return -1;
  if (!utf8) return 1;
  return wcwidth(static_cast<wchar_t>(c));
}

std::optional<PathStatus> StatPath(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return PathStatus{S_ISDIR(st.st_mode), S_ISREG(st.st_mode),
                    static_cast<std::int64_t>(st.st_size)};
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int OpenPrivate(const std::string& path, int flags) {
  return open(path.c_str(), flags | O_CLOEXEC, 0666);
}

void ClosePrivate(int fd) { close(fd); }

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  const auto st = StatPath(path);
  return st && st->Folder;
}

InterruptCatcher::InterruptCatcher() {
  Requested = 0;
  CatchInterrupt();
}
InterruptCatcher::~InterruptCatcher() { sigaction(SIGINT, &PreviousAction, nullptr); }

#endif

std::optional<std::string> MakeTemporaryFile() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return std::nullopt;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string path =
        (folder / ("ftpbridge-" + std::to_string(std::random_device{}()) + ".tmp")).string();
    const int fd = OpenPrivate(path, O_WRONLY | O_CREAT | O_EXCL);
    if (fd >= 0) {
      ClosePrivate(fd);
      return path;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

}  // namespace cli::platform
