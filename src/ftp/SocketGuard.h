#ifndef FTPBRIDGE_FTP_SOCKETGUARD_H_
#define FTPBRIDGE_FTP_SOCKETGUARD_H_

#include "socket/BlockingSocket.h"

namespace nsFTP {

// Closes a socket's handle when the scope ends, on every path, exceptions
// included. A socket without a handle is left alone.
class SocketGuard {
 public:
  explicit SocketGuard(nsSocket::IBlockingSocket& socket) : Socket(socket) {}
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;
  ~SocketGuard() { Socket.Cleanup(); }

 private:
  nsSocket::IBlockingSocket& Socket;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_SOCKETGUARD_H_
