// BSD sockets over Windows Sockets, for the test helpers only (the scripted
// server), so that they build unchanged for Windows. The library itself never
// uses this: it goes through its own platform layer.
//
// Sockets are kept in an int as on POSIX (Windows socket handles are small
// numbers in practice). Calls that must set errno, take other argument types
// or need Windows Sockets started are redirected to the helpers below by
// function-like macros; the standard and GoogleTest headers that have
// functions of those names are included first, so the macros never reach
// them.
#ifndef FTPBRIDGE_TESTS_SUPPORT_WIN32_SYS_SOCKET_H_
#define FTPBRIDGE_TESTS_SUPPORT_WIN32_SYS_SOCKET_H_

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#if __has_include(<gtest/gtest.h>)
#include <gtest/gtest.h>
#endif

// Windows Sockets has its own struct pollfd (with a 64-bit SOCKET): it is
// renamed here so that the POSIX one below, holding an int, takes its place.
#define pollfd ftptest_winsock_pollfd
#include <winsock2.h>
#include <ws2tcpip.h>
#undef pollfd
#include <io.h>
#include <unistd.h>

#define SOCK_CLOEXEC 0
#define MSG_NOSIGNAL 0
// Not a Windows Sockets flag: the send helper makes that one send non-blocking.
#define MSG_DONTWAIT 0x40000000
#define SHUT_RD SD_RECEIVE
#define SHUT_WR SD_SEND
#define SHUT_RDWR SD_BOTH

struct pollfd {
  int fd;
  short events;
  short revents;
};

namespace ftptest_win32 {

inline int ErrnoOf(int wsa) {
  switch (wsa) {
    case WSAEINTR: return EINTR;
    case WSAEWOULDBLOCK: return EWOULDBLOCK;
    case WSAECONNRESET: return ECONNRESET;
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAECONNABORTED: return ECONNABORTED;
    case WSAENOTCONN: return ENOTCONN;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAEADDRINUSE: return EADDRINUSE;
    case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
    case WSAEINVAL: return EINVAL;
    case WSAENOTSOCK: return EBADF;
    case WSAEMFILE: return EMFILE;
    default: return EIO;
  }
}

// Returns result, setting errno from the last socket error when it is fail.
template <typename T>
T Checked(T result, T fail) {
  if (result == fail) errno = ErrnoOf(WSAGetLastError());
  return result;
}

inline bool Started() {
  static const bool ok = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

inline SOCKET Handle(int fd) { return static_cast<SOCKET>(fd); }

inline int FromHandle(SOCKET s) {
  if (s == INVALID_SOCKET) {
    errno = ErrnoOf(WSAGetLastError());
    return -1;
  }
  return static_cast<int>(s);
}

inline int Socket(int family, int type, int protocol) {
  if (!Started()) {
    errno = EIO;
    return -1;
  }
  return FromHandle(::WSASocketW(family, type, protocol, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

inline int Close(int fd) { return Checked(::closesocket(Handle(fd)), SOCKET_ERROR) == 0 ? 0 : -1; }

inline int SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) {
  return Checked(::setsockopt(Handle(fd), level, name, static_cast<const char*>(value), length),
                 SOCKET_ERROR) == 0
             ? 0
             : -1;
}

inline ssize_t Send(int fd, const void* data, std::size_t size, int flags) {
  int length = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  const char* bytes = static_cast<const char*>(data);
  if ((flags & MSG_DONTWAIT) == 0) {
    return Checked(::send(Handle(fd), bytes, length, flags), SOCKET_ERROR);
  }
  u_long on = 1, off = 0;
  ::ioctlsocket(Handle(fd), FIONBIO, &on);
  int r = ::send(Handle(fd), bytes, length, flags & ~MSG_DONTWAIT);
  int error = WSAGetLastError();
  ::ioctlsocket(Handle(fd), FIONBIO, &off);
  if (r == SOCKET_ERROR) errno = ErrnoOf(error);
  return r;
}

inline ssize_t Recv(int fd, void* buffer, std::size_t size, int flags) {
  int length = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  return Checked(::recv(Handle(fd), static_cast<char*>(buffer), length, flags), SOCKET_ERROR);
}

}  // namespace ftptest_win32

namespace ftptest_win32 {
inline int Accept(int fd, sockaddr* peer, socklen_t* length) {
  return FromHandle(::accept(Handle(fd), peer, length));
}
}  // namespace ftptest_win32

inline int accept4(int fd, sockaddr* peer, socklen_t* length, int) {
  return ftptest_win32::Accept(fd, peer, length);
}

inline int poll(pollfd* fds, unsigned long count, int timeout_ms) {
  std::vector<WSAPOLLFD> w(count);
  for (unsigned long i = 0; i < count; ++i) {
    w[i].fd = ftptest_win32::Handle(fds[i].fd);
    w[i].events = fds[i].events;
    w[i].revents = 0;
  }
  int r = ::WSAPoll(w.data(), count, timeout_ms);
  if (r < 0) {
    errno = ftptest_win32::ErrnoOf(WSAGetLastError());
    return r;
  }
  for (unsigned long i = 0; i < count; ++i) fds[i].revents = w[i].revents;
  return r;
}

#define socket(...) ftptest_win32::Socket(__VA_ARGS__)
#define accept(...) ftptest_win32::Accept(__VA_ARGS__)
#define close(...) ftptest_win32::Close(__VA_ARGS__)
#define setsockopt(...) ftptest_win32::SetSockOpt(__VA_ARGS__)
#define send(...) ftptest_win32::Send(__VA_ARGS__)
#define recv(...) ftptest_win32::Recv(__VA_ARGS__)

#endif  // FTPBRIDGE_TESTS_SUPPORT_WIN32_SYS_SOCKET_H_
