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
#include <cwchar>
#endif

namespace cli::platform {

namespace {

// Set by the one Ctrl-C handler (a signal handler, or on Windows the
// console's control thread).
std::atomic<int> Requested{0};
// A signal handler may touch only lock-free atomics; a lock could be held by the very code the
// signal interrupted.
static_assert(std::atomic<int>::is_always_lock_free);

// While a line is read without echo, Ctrl-C ends the program at once (after
// the echo is back) instead of asking a transfer to stop.
std::atomic<bool> ReadingSecret{false};

// A line from read_char until LF; nullopt when input ended before anything.
template <typename ReadChar>
std::optional<std::string> ReadLine(ReadChar read_char) {
  // An empty line gives "" and a last line without LF is still returned. Requested is checked
  // before each byte, so an interrupt ends the loop.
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

// Runs on a thread of its own, so it can put the echo back while the main thread still waits in
// ReadFile. TRUE keeps the program alive and is returned only for the first Ctrl-C outside a
// secret prompt; FALSE passes the event to the next handler.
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

// _isatty is true for every character device, NUL too: only a console is a
// terminal.
bool IsTerminal(int fd) {
  DWORD mode = 0;
  return _isatty(fd) != 0 && GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode);
}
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

std::optional<std::string> ReadLineWithoutEcho() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  const bool have_saved = GetConsoleMode(input, &saved) != 0;
  ReadingSecret = true;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  if (have_saved) {
    // The mode is stored before the handle, because the handler takes a non-null EchoInput as the
    // sign that EchoMode is valid.
    EchoMode = saved;
    EchoInput = input;
    // Line input makes ReadFile wait for Enter, and processed input turns Ctrl-C into an event
    // instead of a byte.
    SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                              ENABLE_PROCESSED_INPUT);
  }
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
  std::fputc('\n', stderr);
  return line;
}

// Windows has no wcwidth: the wide East Asian blocks and the combining
// marks, which is what file names mostly hold.
int CharacterWidth(char32_t c) {
  // The first range that fits decides: U+0301 gives 0, U+4E2D gives 2, and a plain letter falls
  // through to 1.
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
  // Creating first and looking afterwards also gives true when another process makes the folder in
  // between. Missing parents are not created.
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

// SIGINT is blocked while its handler runs, so the raised signal arrives after the return and
// meets the restored action. At a secret prompt nothing is raised here: ReadLineWithoutEcho does
// that once the echo is back.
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
  // A terminal that does not know its size reports 0 columns, which gives the fallback.
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return fallback;
}

std::optional<std::string> ReadLineWithoutEcho() {
  Requested = 0;
  ReadingSecret = true;
  // The handler is in place before the echo goes off, so a Ctrl-C in between cannot leave the
  // terminal silent.
  CatchInterrupt();
  termios saved{};
  const bool have_saved = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (have_saved) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL shows the Enter key although ECHO is off, so a line ended by Enter needs no extra
    // line end below.
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  auto line = ReadLine([](char& c) { return read(STDIN_FILENO, &c, 1) == 1; });
  if (have_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  sigaction(SIGINT, &PreviousAction, nullptr);
  ReadingSecret = false;
  // The raise comes after the echo and the earlier action are restored, since under the default
  // action it does not return.
  if (Requested.load()) {
    std::fputc('\n', stderr);
    std::raise(SIGINT);
  }
  if (!line) std::fputc('\n', stderr);
  return line;
}

// The locale is set on the first call only and changes LC_CTYPE for the whole process. Without a
// UTF-8 locale, whatever is not a control character counts as one column.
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
  // O_CLOEXEC takes effect in the open itself, so no child started meanwhile by another thread can
  // inherit the descriptor.
  return open(path.c_str(), flags | O_CLOEXEC, 0666);
}

void ClosePrivate(int fd) { close(fd); }

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  const auto st = StatPath(path);
  return st && st->Folder;
}

InterruptCatcher::InterruptCatcher() {
  // An interrupt left from an earlier catch must not stop this one. The destructor leaves the flag
  // alone, so InterruptRequested still answers after the catch has ended.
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
    // O_EXCL makes the open fail on an existing name, so the file is new and empty; only that
    // failure is worth another random name.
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
