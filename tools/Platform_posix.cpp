// The platform layer of the client on POSIX systems.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

#include "Platform.h"
#include "Platform_internal.h"

namespace cli::platform {

using internal::ReadingSecret;
using internal::ReadLine;
using internal::Requested;

namespace {

// Filled by CatchInterrupt with the SIGINT action it replaces; the handler, the prompt and the end
// of an InterruptCatcher put it back from here.
struct sigaction PreviousAction {};

void OnInterrupt(int) {
  if (ReadingSecret.load() || Requested.load()) {
    // The second Ctrl-C (or one at a password prompt) takes its usual course.
    sigaction(SIGINT, &PreviousAction, nullptr);
    // SIGINT is blocked while its own handler runs, so the raised one arrives after the return,
    // under the restored action. At a prompt nothing is raised here: the flag set below makes
    // AskWithoutEcho raise it once the echo is back.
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
  // A terminal that does not know its size reports 0 columns, which also gives fallback.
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
  // write may take only part of the text, so the loop goes on from where it stopped; an error ends
  // it quietly.
  auto show = [out](const char* text) {
    for (std::size_t left = std::strlen(text); left > 0;) {
      const ssize_t n = write(out, text, left);
      if (n <= 0) return;
      text += n;
      left -= static_cast<std::size_t>(n);
    }
  };
  // ReadLine stops at once while Requested is set, so a flag left by an earlier Ctrl-C is cleared
  // first. Both flags are in place before the handler that reads them.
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
    // ECHONL still echoes the Enter key, which takes the cursor off the prompt's line; show("\n")
    // below is for Ctrl-C and for input that ended with nothing typed.
    quiet.c_lflag |= ECHONL;
    tcsetattr(in, TCSAFLUSH, &quiet);
  }
  std::fflush(stderr);
  show(prompt.c_str());
  auto line = ReadLine([in](char& c) { return read(in, &c, 1) == 1; });
  // The echo must be back before the raise below, which may end the program and would leave the
  // shell without it.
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
  // Without a UTF-8 locale a wide character counts as one column too.
  if (!utf8) return 1;
  return wcwidth(static_cast<wchar_t>(c));
}

std::optional<PathStatus> StatPath(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a folder counts as a folder.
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
  // The mode matters only when flags hold O_CREAT, and the umask takes bits from it: 0666 under
  // umask 022 makes a 0644 file.
  return open(path.c_str(), flags | O_CLOEXEC, 0666);
}

void ClosePrivate(int fd) { close(fd); }

bool MakeFolder(const std::string& path) {
  // mkdir also fails when the name is taken, by a folder or by a file; StatPath tells the two
  // apart.
  if (mkdir(path.c_str(), 0777) == 0) return true;
  const auto st = StatPath(path);
  return st && st->Folder;
}

InterruptCatcher::InterruptCatcher() {
  Requested = 0;
  CatchInterrupt();
}
InterruptCatcher::~InterruptCatcher() { sigaction(SIGINT, &PreviousAction, nullptr); }

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::FILE* OpenStream(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

std::filesystem::path FsPath(const std::string& name) { return std::filesystem::path(name); }
std::string NameOf(const std::filesystem::path& path) { return path.string(); }

std::string ResolveLinks(const std::string& path) {
  // Given a null buffer, realpath allocates the result, which is freed here once copied.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool MoveOver(const std::string& from, const std::string& to) {
  struct stat st {};
  // Permissions are set before the rename, so the file already has them when it appears as to:
  // mode 0100640 & 07777 gives 0640. A failed chmod does not stop the move.
  if (stat(to.c_str(), &st) == 0) chmod(from.c_str(), st.st_mode & 07777);
  return rename(from.c_str(), to.c_str()) == 0;
}

std::optional<std::int64_t> LocalFileTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
}

bool SetLocalFileTime(const std::string& path, std::int64_t utc_seconds) {
  // The upper bound counts where time_t is narrower than 64 bits: the cast below could not hold
  // the value.
  if (utc_seconds < 0 || utc_seconds > std::numeric_limits<time_t>::max()) return false;
  // The first entry is the access time, the second the modification time.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(utc_seconds), 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace cli::platform
