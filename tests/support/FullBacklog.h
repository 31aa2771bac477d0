// A listener on a loopback address that never accepts and whose backlog is
// full, so one more connect to it is never answered: the peer of a connect
// that must be bounded by its time-out. Linux and Wine leave that connect
// unanswered; a system that refuses it at once instead (Windows itself)
// leaves Port() 0.
#ifndef FTPBRIDGE_TESTS_SUPPORT_FULLBACKLOG_H_
#define FTPBRIDGE_TESTS_SUPPORT_FULLBACKLOG_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ftptest {

class FullBacklog {
 public:
  static constexpr bool kSupported = true;
  // host: "127.0.0.1" or "::1". Port() is 0 when it could not be set up.
  explicit FullBacklog(const std::string& host = "127.0.0.1") {
    const bool six = host.find(':') != std::string::npos;
    sockaddr_storage a{};
    socklen_t len = 0;
    if (six) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
      v6->sin6_family = AF_INET6;
      inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr);
      len = sizeof *v6;
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
      v4->sin_family = AF_INET;
      inet_pton(AF_INET, host.c_str(), &v4->sin_addr);
      len = sizeof *v4;
    }
    Listener = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Listener < 0 || ::bind(Listener, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(Listener, 0) != 0 ||
        ::getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    // Fills the queue until a connect is no longer answered at once.
    for (int i = 0; i < 64; ++i) {
#ifdef _WIN32
      int fd = ::socket(a.ss_family, SOCK_STREAM, 0);
      if (fd < 0) return;
      Fillers.push_back(fd);
      u_long non_blocking = 1;
      if (::ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &non_blocking) != 0) return;
      if (::connect(static_cast<SOCKET>(fd), reinterpret_cast<sockaddr*>(&a), len) == 0) continue;
      if (::WSAGetLastError() != WSAEWOULDBLOCK) return;
#else
      int fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) return;
      Fillers.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), len) == 0) continue;
      if (errno != EINPROGRESS) return;
#endif
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 30) == 0) {
        ListenPort = six ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                         : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
        return;
      }
    }
  }
  ~FullBacklog() {
    for (int fd : Fillers) ::close(fd);
    if (Listener >= 0) ::close(Listener);
  }
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;

  std::uint16_t Port() const { return ListenPort; }

 private:
  int Listener = -1;
  std::vector<int> Fillers;
  std::uint16_t ListenPort = 0;
};

// Whether this machine can listen and connect on ::1.
inline bool HasIpv6Loopback() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_FULLBACKLOG_H_
