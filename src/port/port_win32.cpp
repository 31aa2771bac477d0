#include "port/port.h"
#include "port/port_internal.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace port {

const int kInterruptedError = WSAEINTR;
const int kTimedOutError = WSAETIMEDOUT;

namespace {

static_assert(sizeof(SOCKET) == sizeof(SocketHandle));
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

SOCKET OpenRaw(int family, int type) {
  SOCKET s =
      WSASocketW(family, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  // Systems before Windows 7 SP1 do not know the flag.
  if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
    s = WSASocketW(family, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s != INVALID_SOCKET) NotInheritable(s);
  }
  return s;
}

// 0 means "no socket" to the engine. Windows does not hand out 0, but if it
// ever did, a new socket is traded for one of the same family and type; an
// accepted one (reopen_type -1) cannot be replaced and fails.
SocketHandle FromSocket(SOCKET s, int family, int reopen_type) {
  if (s == INVALID_SOCKET) return kInvalidSocket;
  if (s != 0) return static_cast<SocketHandle>(s);
  if (reopen_type < 0) {
    closesocket(s);
    WSASetLastError(WSAEMFILE);
    return kInvalidSocket;
  }
  SOCKET other = OpenRaw(family, reopen_type);
  closesocket(s);
  return other == INVALID_SOCKET || other == 0 ? kInvalidSocket : static_cast<SocketHandle>(other);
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

SocketHandle Checked(SocketHandle s) {
  if (s == kInvalidSocket || MakeNonBlocking(ToSocket(s))) return s;
  int error = WSAGetLastError();
  closesocket(ToSocket(s));
  WSASetLastError(error);
  return kInvalidSocket;
}

// Waits for a socket without a limit, as a blocking call would have.
int WaitUnbounded(SocketHandle s, bool for_reading) {
  for (;;) {
    int r = for_reading ? WaitReadable(s, 3600 * 1000) : WaitWritable(s, 3600 * 1000);
    if (r != 0) return r;
  }
}

}  // namespace

namespace internal {

bool StartSockets() { return EnsureStarted(); }

SocketHandle OpenSocket(int platform_family, int type) {
  return Checked(FromSocket(OpenRaw(platform_family, type), platform_family, type));
}

int WaitOnce(SocketHandle s, bool for_reading, int timeout_ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(ToSocket(s), &set);
  // A failed connect shows in the exception set, not the write set.
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(ToSocket(s), &failed);
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  int r = select(0, for_reading ? &set : nullptr, for_reading ? nullptr : &set,
                 for_reading ? nullptr : &failed, &limit);
  return r == SOCKET_ERROR ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace internal

int SocketClose(SocketHandle s) { return closesocket(ToSocket(s)) == 0 ? 0 : -1; }

int SocketCloseAbortive(SocketHandle s) {
  const linger at_once{1, 0};
  setsockopt(ToSocket(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&at_once),
             sizeof at_once);
  return closesocket(ToSocket(s)) == 0 ? 0 : -1;
}

// The socket is non-blocking for its whole life, so the wait for the
// connection is bounded by timeout_ms.
int SocketConnect(SocketHandle s, const SocketAddress& peer, int timeout_ms) {
  int error = 0;
  if (connect(ToSocket(s), reinterpret_cast<const sockaddr*>(peer.Bytes), peer.Length) != 0) {
    error = WSAGetLastError();
  }
  if (error == WSAEWOULDBLOCK) {
    int ready = WaitWritable(s, timeout_ms);
    if (ready == 0) {
      error = WSAETIMEDOUT;
    } else if (ready < 0) {
      error = WSAGetLastError();
    } else {
      int len = sizeof error;
      if (getsockopt(ToSocket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) !=
          0) {
        error = WSAGetLastError();
      }
    }
  }
  if (error == 0) return 0;
  WSASetLastError(error);
  return -1;
}

int SocketBind(SocketHandle s, const SocketAddress& local) {
  return bind(ToSocket(s), reinterpret_cast<const sockaddr*>(local.Bytes), local.Length) == 0 ? 0
                                                                                              : -1;
}

int SocketListen(SocketHandle s, int backlog) { return listen(ToSocket(s), backlog) == 0 ? 0 : -1; }

SocketHandle SocketAccept(SocketHandle s, SocketAddress* peer) {
  for (;;) {
    int len = sizeof peer->Bytes;
    SOCKET a = accept(ToSocket(s), reinterpret_cast<sockaddr*>(peer->Bytes), &len);
    if (a != INVALID_SOCKET) {
      peer->Length = len;
      NotInheritable(a);
      return Checked(FromSocket(a, AF_INET, -1));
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

int SocketShutdownSend(SocketHandle s) { return shutdown(ToSocket(s), SD_SEND) == 0 ? 0 : -1; }

int SocketUnsentBytes(SocketHandle) { return 0; }

int SocketPendingError(SocketHandle s) {
  int error = 0;
  int length = sizeof error;
  if (getsockopt(ToSocket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) !=
      0) {
    return WSAGetLastError();
  }
  return error;
}

int SocketGetSockName(SocketHandle s, SocketAddress* local) {
  int len = sizeof local->Bytes;
  if (getsockname(ToSocket(s), reinterpret_cast<sockaddr*>(local->Bytes), &len) != 0) {
    return -1;
  }
  local->Length = len;
  return 0;
}

std::uint16_t HostToNetwork16(std::uint16_t v) { return htons(v); }
std::uint16_t NetworkToHost16(std::uint16_t v) { return ntohs(v); }
std::uint32_t HostToNetwork32(std::uint32_t v) { return htonl(v); }
std::uint32_t NetworkToHost32(std::uint32_t v) { return ntohl(v); }

// The wide text, so that the message reaches the host as UTF-8 whatever the
// ANSI code page; the line end system messages carry is dropped.
std::string SystemErrorText(std::uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text),
      0, nullptr);
  if (n == 0 || text == nullptr) return std::string();
  DWORD length = n;
  while (length > 0 &&
         (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
    --length;
  }
  std::string result;
  const int wide_length = static_cast<int>(length);
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text, wide_length, nullptr, 0, nullptr, nullptr);
  if (bytes > 0) {
    result.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, wide_length, result.data(), bytes, nullptr, nullptr);
  }
  LocalFree(text);
  // A message of several lines reads as one.
  for (char& c : result) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return result;
}

namespace {

constexpr internal::SocketErrorEntry kSocketErrors[] = {
    {WSAECONNRESET, SocketErrorClass::ClosedByPeer, "connection reset by the server"},
    {WSAECONNABORTED, SocketErrorClass::ClosedByPeer, "connection aborted"},
    {WSAENOTCONN, SocketErrorClass::ClosedByPeer, "not connected"},
    {WSAESHUTDOWN, SocketErrorClass::ClosedByPeer, "connection closed"},
    {WSAECONNREFUSED, SocketErrorClass::Refused, "connection refused"},
    {WSAETIMEDOUT, SocketErrorClass::TimedOut, "timed out"},
    {WSAENETUNREACH, SocketErrorClass::Other, "network unreachable"},
    {WSAEHOSTUNREACH, SocketErrorClass::Other, "host unreachable"},
    {WSAENETDOWN, SocketErrorClass::Other, "network down"},
    {WSAENETRESET, SocketErrorClass::Other, "connection reset by the network"},
    {WSAEADDRINUSE, SocketErrorClass::Other, "address in use"},
    {WSAEADDRNOTAVAIL, SocketErrorClass::Other, "address not available"},
    {WSAEAFNOSUPPORT, SocketErrorClass::Other, "address family not supported"},
    {WSAEACCES, SocketErrorClass::Other, "permission denied"},
    {WSAEMFILE, SocketErrorClass::Other, "too many open files"},
    {WSAENOBUFS, SocketErrorClass::Other, "out of buffer space"},
    {WSAHOST_NOT_FOUND, SocketErrorClass::Other, "no such host"},
    {WSATRY_AGAIN, SocketErrorClass::Other, "name server not reached"},
    {WSANOTINITIALISED, SocketErrorClass::Other, "sockets not started"},
};

}  // namespace

std::span<const internal::SocketErrorEntry> internal::SocketErrors() { return kSocketErrors; }

std::FILE* OpenFile(const char* name, const char* mode) {
  std::string m(mode);
  m += 'N';  // not inherited by child processes
  return std::fopen(name, m.c_str());
}

int SeekFile(std::FILE* f, std::int64_t offset, int whence) { return _fseeki64(f, offset, whence); }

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

bool FileRemove(const char* name) {
  HANDLE h =
      CreateNamed(name, DELETE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE);
  return h != INVALID_HANDLE_VALUE && CloseHandle(h) != 0;
}

bool FileCutTo(const char* name, std::int64_t size) {
  if (size < 0) return false;
  HANDLE h = CreateNamed(name, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = size;
  const bool cut = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(h) != 0;
  return CloseHandle(h) != 0 && cut;
}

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
  HANDLE h =
      CreateNamed(name, rights, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) {
    // The runtime's errno tells the same as the system's code, for callers
    // that look there (as they could after fopen).
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
            : error == ERROR_ACCESS_DENIED                                 ? EACCES
            : error == ERROR_FILE_EXISTS                                   ? EEXIST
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
  const DWORD method = whence == SEEK_END   ? FILE_END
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
  HANDLE h = CreateFileA(
      name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = GetFileInformationByHandle(h, &info) != 0 &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
            GetFileType(h) == FILE_TYPE_DISK && info.nNumberOfLinks == 1 && SetEndOfFile(h) != 0;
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

}  // namespace port
