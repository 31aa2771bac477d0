// Everything of the client that differs between POSIX and Windows: the
// terminal, local paths and files, and Ctrl-C. The rest of tools/ is written
// once against these functions (Platform_posix.cpp, Platform_win32.cpp).
// Local names are UTF-8 where they are not plain ASCII, as the library takes
// them: on Windows such a name is used through the wide (UTF-16) calls.
#ifndef FTPBRIDGE_TOOLS_PLATFORM_H_
#define FTPBRIDGE_TOOLS_PLATFORM_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace cli::platform {

// True where local names follow Windows' rules (both slashes separate,
// drives, device names).
#ifdef _WIN32
inline constexpr bool kWindowsNames = true;
#else
inline constexpr bool kWindowsNames = false;
#endif

bool IsTerminal(int fd);
// Columns of the terminal on fd, or fallback.
int TerminalColumns(int fd, int fallback);
int StandardInput();
// Standard input and output carry bytes as they are (no CR LF translation).
void BinaryStandardStreams();
int StandardError();

// Shows prompt on the terminal and reads one line typed there without echo:
// standard input when it is a terminal (the prompt then goes to standard
// error), else the process's terminal (/dev/tty; the console on Windows),
// so that standard input may carry data. nullopt when there is no terminal,
// or at the end of input. Ctrl-C while typing puts the echo back and ends
// the program as Ctrl-C does.
std::optional<std::string> AskWithoutEcho(const std::string& prompt);

// Columns a Unicode character takes on a terminal: 0 for combining marks, 2
// for wide East Asian ones, -1 for what is not printable.
int CharacterWidth(char32_t c);

struct PathStatus {
  bool Folder = false;
  bool Regular = false;
  std::int64_t Size = 0;
};
std::optional<PathStatus> StatPath(const std::string& path);
// The folder a local path lies in ("." for a bare name).
std::string FolderOf(const std::string& path);
// Opens without letting a child process inherit the descriptor; -1 and errno
// on failure. flags are <fcntl.h>'s O_* flags.
int OpenPrivate(const std::string& path, int flags);
void ClosePrivate(int fd);
// Makes one folder; true when it was made or already is one.
bool MakeFolder(const std::string& path);
// A new empty file in the temporary folder, for standard input and output.
std::optional<std::string> MakeTemporaryFile();
// A new empty file in the folder of path, named after it.
std::optional<std::string> MakeFileBeside(const std::string& path);
bool RemoveFile(const std::string& path);
// std::fopen under the local name rule.
std::FILE* OpenStream(const std::string& path, const char* mode);
// A local name as a std::filesystem path, and back.
std::filesystem::path FsPath(const std::string& name);
std::string NameOf(const std::filesystem::path& path);
// The file a path leads to, its links followed (path itself when that
// cannot be told).
std::string ResolveLinks(const std::string& path);
// Puts from in the place of to, which keeps its permissions.
bool MoveOver(const std::string& from, const std::string& to);
// A local file's modification time in seconds since 1970 (UTC), and setting
// it (the access time is left as it is); nullopt or false when the system
// refuses.
std::optional<std::int64_t> LocalFileTime(const std::string& path);
bool SetLocalFileTime(const std::string& path, std::int64_t utc_seconds);

// Ctrl-C while an InterruptCatcher lives: the first one only sets the flag
// (InterruptRequested), the second ends the program the usual way.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
};
bool InterruptRequested();

}  // namespace cli::platform

#endif  // FTPBRIDGE_TOOLS_PLATFORM_H_
