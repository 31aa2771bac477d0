#include "port/port.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>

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

SocketHandle SocketOpen(int type) {
  if (!EnsureStarted()) return kInvalidSocket;
  return FromSocket(OpenRaw(type), type);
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
  return connect(ToSocket(s), reinterpret_cast<const sockaddr*>(&peer),
                 sizeof(sockaddr_in)) == 0
             ? 0
             : -1;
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
  int len = sizeof(sockaddr_in);
  SOCKET a = accept(ToSocket(s), reinterpret_cast<sockaddr*>(peer), &len);
  if (a == INVALID_SOCKET) return kInvalidSocket;
  NotInheritable(a);
  return FromSocket(a, -1);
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
