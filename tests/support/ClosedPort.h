// A port on 127.0.0.1 that was free a moment ago: nothing listens on it, so
// a connection to it is refused.
#ifndef FTPBRIDGE_TESTS_SUPPORT_CLOSEDPORT_H_
#define FTPBRIDGE_TESTS_SUPPORT_CLOSEDPORT_H_

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace ftptest {

inline std::uint16_t ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_CLOSEDPORT_H_
