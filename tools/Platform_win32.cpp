// The platform layer of the client on Windows. Local names follow the
// library's rule: a name that is valid UTF-8 holding a byte above 0x7F is
// used as UTF-16 (wide calls), any other name through the ANSI code page.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>

#include "Names.h"
#include "Platform.h"
#include "Platform_internal.h"

namespace cli::platform {

using internal::ReadingSecret;
using internal::ReadLine;
using internal::Requested;

namespace {

// Converts in two calls, the first for the size and the second for the text. The length is passed
// explicitly, so no terminating null is counted: the 6 UTF-8 bytes of "é.txt" become 5 UTF-16
// units. A failed conversion gives an empty string.
std::wstring Wide(const std::string& name) {
  const UINT page = IsUtf8BeyondAscii(name) ? CP_UTF8 : CP_ACP;
  // MultiByteToWideChar reports a length of 0 as an error, so an empty name is answered
  // beforehand.
  if (name.empty()) return std::wstring();
  const int size =
      MultiByteToWideChar(page, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(page, 0, name.data(), static_cast<int>(name.size()), out.data(), size);
  }
  return out;
}

// The way back from UTF-16, always to UTF-8 and never to the ANSI code page.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

}  // namespace

namespace {

// The console whose echo is off and the mode to give it back; a null handle means there is nothing
// to restore. They are atomic because the console runs its handler on a thread of its own.
std::atomic<HANDLE> EchoInput{nullptr};
std::atomic<DWORD> EchoMode{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  // The console's mode outlives the process, so the echo is put back before the program can end.
  if (HANDLE input = EchoInput.load()) SetConsoleMode(input, EchoMode.load());
  // Only a first Ctrl-C outside a prompt is kept from the default handler; Ctrl-Break and closing
  // the window end the program at once.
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
  // Only the success of GetConsoleMode counts; the mode itself is not used.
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
    // The window's edges are both inclusive: Left 0 and Right 119 make 120 columns. The window is
    // measured, not the screen buffer, which may be wider.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return fallback;
}

std::optional<std::string> AskWithoutEcho(const std::string& prompt) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  // GetConsoleMode fails for a file or a pipe, so it also tells whether standard input is a
  // console.
  bool have_saved = GetConsoleMode(input, &saved) != 0;
  // Standard input carries data: the console is asked instead.
  HANDLE console_in = INVALID_HANDLE_VALUE;
  HANDLE console_out = INVALID_HANDLE_VALUE;
  if (!have_saved) {
    // CONIN$ and CONOUT$ name the process's console even when the standard streams are redirected.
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
  // A console opened here gets the prompt directly, so redirected standard error does not swallow
  // it; otherwise, or when CONOUT$ cannot be opened, standard error is used.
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
    // The mode is stored before the handle, because OnConsoleEvent takes a non-null handle as the
    // sign that the mode is valid.
    EchoMode = saved;
    EchoInput = input;
    // Line input makes a read wait for Enter and lets Backspace work; processed input makes Ctrl-C
    // an event for the handler instead of a character in the line.
    SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                              ENABLE_PROCESSED_INPUT);
  }
  show(prompt);
  // A read that succeeds with no bytes is the end of input, hence the check of got. Enter arrives
  // as CR LF, and ReadLine drops the CR.
  auto line = ReadLine([&](char& c) {
    DWORD got = 0;
    return ReadFile(input, &c, 1, &got, nullptr) && got == 1;
  });
  if (have_saved) {
    // EchoInput is cleared only once the echo is back, so a Ctrl-C in between still restores it,
    // and before the handle is closed below.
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
  // A combining mark adds nothing to its base: "e" followed by U+0301 takes 1 + 0 columns.
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x200B && c <= 0x200F)) return 0;
  // For example, U+4E2D lies in 0x2E80 to 0xA4CF and takes 2 columns.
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
  if (_wstat64(Wide(path).c_str(), &st) != 0) return std::nullopt;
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
  // A root keeps its slash, since C: alone would mean the drive's current folder. In C:\dir\x the
  // last slash is at 6, which gives C:\dir.
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

int OpenPrivate(const std::string& path, int flags) {
  // _O_BINARY keeps the bytes free of CR LF translation, and _O_NOINHERIT keeps the descriptor
  // from child processes.
  return _wopen(Wide(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

void ClosePrivate(int fd) { _close(fd); }

bool MakeFolder(const std::string& path) {
  // A name already taken makes _wmkdir fail too, so StatPath decides whether a folder is there.
  if (_wmkdir(Wide(path).c_str()) == 0) return true;
  const auto st = StatPath(path);
  return st && st->Folder;
}

InterruptCatcher::InterruptCatcher() {
  Requested = 0;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
InterruptCatcher::~InterruptCatcher() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

bool RemoveFile(const std::string& path) { return _wremove(Wide(path).c_str()) == 0; }

std::FILE* OpenStream(const std::string& path, const char* mode) {
  // _wfopen wants the mode wide as well, so it takes the same conversion as the name.
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

// The path is built from UTF-16, so std::filesystem does no narrow conversion that could differ
// from Wide's rule.
std::filesystem::path FsPath(const std::string& name) { return std::filesystem::path(Wide(name)); }
std::string NameOf(const std::filesystem::path& path) { return Utf8(path.wstring()); }

std::string ResolveLinks(const std::string& path) { return path; }

bool MoveOver(const std::string& from, const std::string& to) {
  // Without the flag the move would fail when to already exists.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::optional<std::int64_t> LocalFileTime(const std::string& path) {
  struct _stat64 st {};
  if (_wstat64(Wide(path).c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
}

bool SetLocalFileTime(const std::string& path, std::int64_t utc_seconds) {
  // FILETIME counts 100 ns steps since 1601-01-01 UTC.
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  if (utc_seconds < 0 || utc_seconds > 253402300799) return false;  // up to the year 9999
  // Second 0 becomes 116444736000000000 ticks. The largest time accepted gives about 2.65e18, well
  // within 64 bits.
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(utc_seconds + kSecondsFrom1601To1970) * 10000000u;
  FILETIME written;
  // FILETIME holds the count as two 32-bit halves.
  written.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // Asking only for the right to write attributes, and sharing everything, lets this work while
  // others have the file open.
  const HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The null pointers leave the creation and access times as they are.
  const bool set = ::SetFileTime(file, nullptr, nullptr, &written) != 0;
  CloseHandle(file);
  return set;
}

}  // namespace cli::platform
