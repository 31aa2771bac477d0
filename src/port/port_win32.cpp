#include "port/port.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace port {

const int kInterruptedError = WSAEINTR;

namespace {

static_assert(sizeof(SOCKET) == sizeof(SocketHandle));
static_assert(sizeof(sockaddr_in) == sizeof(Ipv4SocketAddress));
static_assert(INVALID_SOCKET == kInvalidSocket);

SOCKET ToSocket(SocketHandle s) { return static_cast<SOCKET>(s); }

// Many hosts never start Windows Sockets themselves, so the layer does it on
// first use, once per process. WSACleanup is never called: other parts of the
// host may still use sockets when the library is done.
int StartupResult() {
  static const int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return result;
}

bool EnsureStarted() {
  int r = StartupResult();
  if (r != 0) WSASetLastError(r);
  return r == 0;
}

void NotInheritable(SOCKET s) {
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

SOCKET OpenRaw(int type) {
  SOCKET s = WSASocketW(AF_INET, type, 0, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  // Systems before Windows 7 SP1 do not know the flag.
  if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
    s = WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s != INVALID_SOCKET) NotInheritable(s);
  }
  return s;
}

// 0 means "no socket" to the engine. Windows does not hand out 0, but if it
// ever did, a new socket is traded for one of reopen_type; an accepted one
// (reopen_type -1) cannot be replaced and fails.
SocketHandle FromSocket(SOCKET s, int reopen_type) {
  if (s == INVALID_SOCKET) return kInvalidSocket;
  if (s != 0) return static_cast<SocketHandle>(s);
  if (reopen_type < 0) {
    closesocket(s);
    WSASetLastError(WSAEMFILE);
    return kInvalidSocket;
  }
  SOCKET other = OpenRaw(reopen_type);
  closesocket(s);
  return other == INVALID_SOCKET || other == 0 ? kInvalidSocket
                                               : static_cast<SocketHandle>(other);
}

int Wait(SocketHandle s, bool for_reading, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  int remaining = timeout_ms < 0 ? 0 : timeout_ms;
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(ToSocket(s), &set);
    timeval limit{remaining / 1000, (remaining % 1000) * 1000};
    int r = select(0, for_reading ? &set : nullptr,
                   for_reading ? nullptr : &set, nullptr, &limit);
    if (r >= 0) return r > 0 ? 1 : 0;
    if (WSAGetLastError() != WSAEINTR) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    remaining = left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }
}

}  // namespace

int LastSocketError() { return WSAGetLastError(); }
int LastSystemError() { return static_cast<int>(GetLastError()); }

namespace {

// Every socket is non-blocking for its whole life: sends and receives take
// what they can at once, the socket layer waits (bounded) with select, and no
// call switches the mode back and forth. A socket that cannot be made
// non-blocking is not handed out.
bool MakeNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

SocketHandle Checked(SOCKET s) {
  if (s == INVALID_SOCKET || MakeNonBlocking(s)) return static_cast<SocketHandle>(s);
  int error = WSAGetLastError();
  closesocket(s);
  WSASetLastError(error);
  return kInvalidSocket;
}

// Waits for a socket without a limit, as a blocking call would have.
int WaitUnbounded(SocketHandle s, bool for_reading) {
  for (;;) {
    int r = Wait(s, for_reading, 3600 * 1000);
    if (r != 0) return r;
  }
}

}  // namespace

SocketHandle SocketOpen(int type) {
  if (!EnsureStarted()) return kInvalidSocket;
  SocketHandle s = FromSocket(OpenRaw(type), type);
  return s == kInvalidSocket ? s : Checked(ToSocket(s));
}

int SocketClose(SocketHandle s) {
  return closesocket(ToSocket(s)) == 0 ? 0 : -1;
}

int SocketCloseAbortive(SocketHandle s) {
  const linger at_once{1, 0};
  setsockopt(ToSocket(s), SOL_SOCKET, SO_LINGER,
             reinterpret_cast<const char*>(&at_once), sizeof at_once);
  return closesocket(ToSocket(s)) == 0 ? 0 : -1;
}

int SocketConnect(SocketHandle s, const Ipv4SocketAddress& peer) {
  if (connect(ToSocket(s), reinterpret_cast<const sockaddr*>(&peer),
              sizeof(sockaddr_in)) == 0) {
    return 0;
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
  // The connect goes on in the background; a failed one shows in the
  // exception set.
  for (;;) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(ToSocket(s), &writable);
    FD_SET(ToSocket(s), &failed);
    int r = select(0, nullptr, &writable, &failed, nullptr);
    if (r > 0) break;
    if (r == SOCKET_ERROR && WSAGetLastError() != WSAEINTR) return -1;
  }
  int error = 0;
  int length = sizeof error;
  if (getsockopt(ToSocket(s), SOL_SOCKET, SO_ERROR,
                 reinterpret_cast<char*>(&error), &length) != 0) {
    return -1;
  }
  if (error == 0) return 0;
  WSASetLastError(error);
  return -1;
}

int SocketBind(SocketHandle s, const Ipv4SocketAddress& local) {
  return bind(ToSocket(s), reinterpret_cast<const sockaddr*>(&local),
              sizeof(sockaddr_in)) == 0
             ? 0
             : -1;
}

int SocketListen(SocketHandle s, int backlog) {
  return listen(ToSocket(s), backlog) == 0 ? 0 : -1;
}

SocketHandle SocketAccept(SocketHandle s, Ipv4SocketAddress* peer) {
  for (;;) {
    int len = sizeof(sockaddr_in);
    SOCKET a = accept(ToSocket(s), reinterpret_cast<sockaddr*>(peer), &len);
    if (a != INVALID_SOCKET) {
      NotInheritable(a);
      SocketHandle checked = Checked(a);
      return checked == kInvalidSocket ? checked : FromSocket(a, -1);
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) return kInvalidSocket;
    if (WaitUnbounded(s, true) < 0) return kInvalidSocket;
  }
}

// Takes only what fits now (the socket is non-blocking): nothing fitting
// gives 0, and the caller waits for writability again.
int SocketSend(SocketHandle s, const void* data, int length) {
  int r = send(ToSocket(s), static_cast<const char*>(data), length, 0);
  if (r != SOCKET_ERROR) return r;
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

namespace {

// A connection reset by the peer must not pass for an orderly end. Some
// implementations of Windows Sockets (Wine's) give 0 for it; the socket then
// still shows the error to a poll.
int ZeroOrReset(SocketHandle s) {
  WSAPOLLFD p{ToSocket(s), POLLRDNORM, 0};
  if (WSAPoll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0) {
    WSASetLastError(WSAECONNRESET);
    return -1;
  }
  return 0;
}

}  // namespace

int SocketTryReceive(SocketHandle s, void* buffer, int length) {
  int r = recv(ToSocket(s), static_cast<char*>(buffer), length, 0);
  if (r == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
  return r == 0 ? ZeroOrReset(s) : r;
}

int SocketReceive(SocketHandle s, void* buffer, int length) {
  for (;;) {
    int r = SocketTryReceive(s, buffer, length);
    if (r != kWouldBlock) return r;
    if (WaitUnbounded(s, true) < 0) return -1;
  }
}

int SocketShutdownSend(SocketHandle s) {
  return shutdown(ToSocket(s), SD_SEND) == 0 ? 0 : -1;
}

int SocketUnsentBytes(SocketHandle) { return 0; }

int SocketPendingError(SocketHandle s) {
  int error = 0;
  int length = sizeof error;
  if (getsockopt(ToSocket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                 &length) != 0) {
    return WSAGetLastError();
  }
  return error;
}

int SocketGetSockName(SocketHandle s, Ipv4SocketAddress* local) {
  int len = sizeof(sockaddr_in);
  return getsockname(ToSocket(s), reinterpret_cast<sockaddr*>(local), &len) == 0
             ? 0
             : -1;
}

int WaitReadable(SocketHandle s, int timeout_ms) {
  return Wait(s, true, timeout_ms);
}

int WaitWritable(SocketHandle s, int timeout_ms) {
  return Wait(s, false, timeout_ms);
}

int ResolveIpv4(const char* host, std::uint32_t* address) {
  if (host == nullptr || *host == '\0') {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return WSAHOST_NOT_FOUND;
  }
  if (!EnsureStarted()) return WSAGetLastError();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int r = getaddrinfo(host, nullptr, &hints, &found);
  if (r != 0) return r;
  if (found == nullptr) return WSAHOST_NOT_FOUND;
  *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return 0;
}

int ReverseLookupIpv4(std::uint32_t address, std::string* name) {
  if (!EnsureStarted()) return WSAGetLastError();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  char host[NI_MAXHOST];
  int r = getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host,
                      sizeof host, nullptr, 0, NI_NAMEREQD);
  if (r != 0) return r;
  *name = host;
  return 0;
}

std::string DottedIpv4(std::uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::uint16_t HostToNetwork16(std::uint16_t v) { return htons(v); }
std::uint16_t NetworkToHost16(std::uint16_t v) { return ntohs(v); }
std::uint32_t HostToNetwork32(std::uint32_t v) { return htonl(v); }
std::uint32_t NetworkToHost32(std::uint32_t v) { return ntohl(v); }

std::string SystemErrorText(std::uint32_t code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
          FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return std::string();
  std::string result(text, n);
  LocalFree(text);
  return result;
}

std::FILE* OpenFile(const char* name, const char* mode) {
  std::string m(mode);
  m += 'N';  // not inherited by child processes
  return std::fopen(name, m.c_str());
}

int SeekFile(std::FILE* f, std::int64_t offset, int whence) {
  return _fseeki64(f, offset, whence);
}

std::int64_t TellFile(std::FILE* f) { return _ftelli64(f); }

namespace {

// Opens a local name: valid UTF-8 beyond plain ASCII as UTF-16 with the
// wide-character call, any other name through the ANSI code page. A null
// security record keeps the handle out of child processes.
HANDLE CreateNamed(const char* name, DWORD access, DWORD disposition, DWORD flags) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (!NameIsUtf8(name)) {
    return CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
  }
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (n <= 0) return INVALID_HANDLE_VALUE;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.data(), n) != n) {
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

HANDLE ToHandle(FileHandle f) { return reinterpret_cast<HANDLE>(f); }

// The largest piece one ReadFile or WriteFile call is given.
constexpr std::size_t kMaxPiece = 1u << 30;

}  // namespace

FileHandle FileOpen(const char* name, FileAccess access) {
  DWORD rights = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (access) {
    case FileAccess::Read: break;
    case FileAccess::Append:
      // Appending rights only: every write lands at the end of the file.
      rights = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      break;
    case FileAccess::Truncate:
      rights = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
  }
  HANDLE h = CreateNamed(name, rights, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) {
    // The runtime's errno tells the same as the system's code, for callers
    // that look there (as they could after fopen).
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
            : error == ERROR_ACCESS_DENIED                                   ? EACCES
            : error == ERROR_FILE_EXISTS                                     ? EEXIST
                                                                             : EINVAL;
    SetLastError(error);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

FileKind FileKindOf(FileHandle f) {
  switch (GetFileType(ToHandle(f))) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info{};
      if (GetFileInformationByHandle(ToHandle(f), &info) != 0 &&
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileKind::Directory;
      }
      return FileKind::Regular;
    }
    case FILE_TYPE_CHAR: return FileKind::CharacterDevice;
    default: return FileKind::Other;
  }
}

int FileClose(FileHandle f) { return CloseHandle(ToHandle(f)) != 0 ? 0 : -1; }

std::int64_t FileRead(FileHandle f, void* buffer, std::size_t length) {
  DWORD got = 0;
  const DWORD piece = static_cast<DWORD>(length < kMaxPiece ? length : kMaxPiece);
  if (ReadFile(ToHandle(f), buffer, piece, &got, nullptr) != 0) return got;
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
  return -1;
}

std::size_t FileWrite(FileHandle f, const void* data, std::size_t length) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < length) {
    const std::size_t left = length - done;
    const DWORD piece = static_cast<DWORD>(left < kMaxPiece ? left : kMaxPiece);
    DWORD written = 0;
    if (WriteFile(ToHandle(f), p + done, piece, &written, nullptr) == 0) break;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      break;
    }
    done += written;
  }
  return done;
}

std::int64_t FileSeek(FileHandle f, std::int64_t offset, int whence) {
  const DWORD method = whence == SEEK_END ? FILE_END
                       : whence == SEEK_CUR ? FILE_CURRENT
                                            : FILE_BEGIN;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER moved;
  if (SetFilePointerEx(ToHandle(f), distance, &moved, method) == 0) return -1;
  return moved.QuadPart;
}

int NotAFileError(FileKind kind) {
  return kind == FileKind::Directory ? ERROR_DIRECTORY : ERROR_INVALID_FUNCTION;
}

bool ReplaceFileContent(const char* name, const void* data, std::size_t size) {
  // The reparse point itself (a symbolic link or junction) is opened instead
  // of its target, and then refused: nothing is written through a link.
  HANDLE h = CreateFileA(name, GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = GetFileInformationByHandle(h, &info) != 0 &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
            GetFileType(h) == FILE_TYPE_DISK && info.nNumberOfLinks == 1 &&
            SetEndOfFile(h) != 0;
  const char* p = static_cast<const char*>(data);
  while (ok && size > 0) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (WriteFile(h, p, chunk, &written, nullptr) == 0 || written == 0) {
      ok = false;
      break;
    }
    p += written;
    size -= written;
  }
  if (CloseHandle(h) == 0) ok = false;
  return ok;
}

void SleepMilliseconds(int ms) { Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms)); }

// Calendar arithmetic of the proleptic Gregorian calendar, the same on every
// platform (the system's own conversion refuses times before 1970).
bool ToUtcFields(std::int64_t seconds, UtcFields* out) {
  using namespace std::chrono;
  // Beyond about year 30000 the calendar types would overflow.
  constexpr std::int64_t kLimit = 880000000000LL;
  if (seconds > kLimit || seconds < -kLimit) return false;
  sys_seconds t{std::chrono::seconds(seconds)};
  sys_days day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss<std::chrono::seconds> time(t - day);
  out->Year = static_cast<int>(ymd.year());
  out->Month = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  out->Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  out->Hour = static_cast<int>(time.hours().count());
  out->Minute = static_cast<int>(time.minutes().count());
  out->Second = static_cast<int>(time.seconds().count());
  return true;
}

}  // namespace port
