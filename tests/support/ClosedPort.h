// A port on 127.0.0.1 on which nothing listens, so a connection to it is
// refused. The port stays bound (never listening) for the life of the
// process: a port merely found free could be taken by a server of a test
// running beside this one, which would then see a stray connection. It is
// bound as the program starts, so that tests counting descriptors never see
// its socket come.
#ifndef FTPBRIDGE_TESTS_SUPPORT_CLOSEDPORT_H_
#define FTPBRIDGE_TESTS_SUPPORT_CLOSEDPORT_H_

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace ftptest {

inline const std::uint16_t kClosedPort = [] {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return std::uint16_t{0};
  return ntohs(a.sin_port);
}();

inline std::uint16_t ClosedPort() { return kClosedPort; }

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_CLOSEDPORT_H_
