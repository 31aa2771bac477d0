#include "port/port.h"
#include "port/port_internal.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>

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
  SOCKET s = WSASocketW(family, type, 0, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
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
  return other == INVALID_SOCKET || other == 0 ? kInvalidSocket
                                               : static_cast<SocketHandle>(other);
}

}  // namespace

int LastSocketError() { return WSAGetLastError(); }
int LastSystemError() { return static_cast<int>(GetLastError()); }

namespace internal {

bool StartSockets() { return EnsureStarted(); }

SocketHandle OpenSocket(int platform_family, int type) {
  return FromSocket(OpenRaw(platform_family, type), platform_family, type);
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

int SocketClose(SocketHandle s) {
  return closesocket(ToSocket(s)) == 0 ? 0 : -1;
}

int SocketCloseAbortive(SocketHandle s) {
  const linger at_once{1, 0};
  setsockopt(ToSocket(s), SOL_SOCKET, SO_LINGER,
             reinterpret_cast<const char*>(&at_once), sizeof at_once);
  return closesocket(ToSocket(s)) == 0 ? 0 : -1;
}

// The socket is non-blocking for the connect only, so the wait for the
// connection is bounded; it is left blocking as it was.
int SocketConnect(SocketHandle s, const SocketAddress& peer, int timeout_ms) {
  u_long on = 1;
  if (ioctlsocket(ToSocket(s), FIONBIO, &on) != 0) return -1;
  int error = 0;
  if (connect(ToSocket(s), reinterpret_cast<const sockaddr*>(peer.Bytes),
              peer.Length) != 0) {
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
      if (getsockopt(ToSocket(s), SOL_SOCKET, SO_ERROR,
                     reinterpret_cast<char*>(&error), &len) != 0) {
        error = WSAGetLastError();
      }
    }
  }
  u_long off = 0;
  ioctlsocket(ToSocket(s), FIONBIO, &off);
  if (error == 0) return 0;
  WSASetLastError(error);
  return -1;
}

int SocketBind(SocketHandle s, const SocketAddress& local) {
  return bind(ToSocket(s), reinterpret_cast<const sockaddr*>(local.Bytes),
              local.Length) == 0
             ? 0
             : -1;
}

int SocketListen(SocketHandle s, int backlog) {
  return listen(ToSocket(s), backlog) == 0 ? 0 : -1;
}

SocketHandle SocketAccept(SocketHandle s, SocketAddress* peer) {
  int len = sizeof peer->Bytes;
  SOCKET a = accept(ToSocket(s), reinterpret_cast<sockaddr*>(peer->Bytes), &len);
  if (a == INVALID_SOCKET) return kInvalidSocket;
  peer->Length = len;
  NotInheritable(a);
  return FromSocket(a, AF_INET, -1);
}

// Takes only what fits now: a blocking send would wait, without any time
// limit, for a peer that stopped reading. Windows has no per-call flag for
// that, so the socket is non-blocking for the one call (a socket is used by
// one thread at a time). Nothing fitting gives 0.
int SocketSend(SocketHandle s, const void* data, int length) {
  u_long on = 1;
  if (ioctlsocket(ToSocket(s), FIONBIO, &on) != 0) return -1;
  int r = send(ToSocket(s), static_cast<const char*>(data), length, 0);
  int error = WSAGetLastError();
  u_long off = 0;
  ioctlsocket(ToSocket(s), FIONBIO, &off);
  if (r != SOCKET_ERROR) return r;
  if (error == WSAEWOULDBLOCK) return 0;
  WSASetLastError(error);
  return -1;
}

int SocketReceive(SocketHandle s, void* buffer, int length) {
  int r = recv(ToSocket(s), static_cast<char*>(buffer), length, 0);
  if (r == SOCKET_ERROR) return -1;
  if (r == 0) {
    // A connection reset by the peer must not pass for an orderly end. Some
    // implementations of Windows Sockets (Wine's) give 0 for it; the socket
    // then still shows the error to a poll.
    WSAPOLLFD p{ToSocket(s), POLLRDNORM, 0};
    if (WSAPoll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0) {
      WSASetLastError(WSAECONNRESET);
      return -1;
    }
  }
  return r;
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

}  // namespace port
