#ifndef FTPBRIDGE_SOCKET_BLOCKINGSOCKET_H_
#define FTPBRIDGE_SOCKET_BLOCKINGSOCKET_H_

#include <cstdint>
#include <string>

#include "port/port.h"
#include "socket/BlockingSocketException.h"
#include "socket/SocketAddress.h"

namespace nsSocket {

// A blocking IPv4 TCP socket with bounded waits. Every platform failure is
// thrown as CBlockingSocketException. Destroying the object does not close
// its handle: the owner calls Close or Cleanup first.
class IBlockingSocket {
 public:
  virtual ~IBlockingSocket() = default;
  // A new, unopened socket of the same kind, owned by the caller.
  virtual IBlockingSocket* CreateInstance() const = 0;
  virtual void Create(int type) = 0;
  virtual void Connect(const SocketAddress& peer) = 0;
  virtual void Bind(const SocketAddress& local) = 0;
  virtual void Listen() = 0;
  // Closes the handle, ignoring failures. Never throws.
  virtual void Cleanup() = 0;
  // Blocks until a peer connects; the connection goes to target. False for
  // an interrupted wait.
  virtual bool Accept(IBlockingSocket& target, SocketAddress& peer) = 0;
  virtual void Close() = 0;
  // Closes the handle at once with a reset, dropping unsent data. Never
  // throws.
  virtual void Abort() { Cleanup(); }
  // Sends every byte, waiting up to seconds for each chance to write.
  virtual int Send(const char* data, int length, int seconds) = 0;
  // Bytes received, 0 when the peer closed, -1 when nothing came in time.
  virtual int Receive(char* buffer, int size, int seconds) = 0;
  virtual void GetSockName(SocketAddress& local) = 0;
  virtual port::SocketHandle GetHandle() const = 0;
  // Data, or a closed connection, is waiting to be read.
  virtual bool CheckReadability() = 0;
  virtual SocketAddress GetHostByName(const char* host, std::uint16_t port) = 0;
  virtual std::string GetHostByAddr(const SocketAddress& address) = 0;
  // Waits up to milliseconds for the socket to become readable (for a
  // listening socket: for a connection to accept).
  virtual bool WaitReadable(int milliseconds) = 0;
  // Waits up to milliseconds until a send can take bytes. A kind of socket
  // that cannot tell says true (its Send then waits by itself).
  virtual bool WaitWritable(int /*milliseconds*/) { return true; }
  // Ends the sending direction (the peer reads the end of the data) and
  // waits, up to seconds, for the peer to close its end in turn. False when
  // the peer reset the connection instead, so that not every byte sent was
  // taken although every send succeeded. A kind of socket that cannot tell
  // says true.
  virtual bool FinishSending(int /*seconds*/) { return true; }
};

class CBlockingSocket : public IBlockingSocket {
 public:
  CBlockingSocket() = default;
  CBlockingSocket(const CBlockingSocket&) = delete;
  CBlockingSocket& operator=(const CBlockingSocket&) = delete;

  IBlockingSocket* CreateInstance() const override;
  void Create(int type) override;
  void Connect(const SocketAddress& peer) override;
  void Bind(const SocketAddress& local) override;
  void Listen() override;
  void Cleanup() override;
  bool Accept(IBlockingSocket& target, SocketAddress& peer) override;
  void Close() override;
  void Abort() override;
  int Send(const char* data, int length, int seconds) override;
  int Receive(char* buffer, int size, int seconds) override;
  void GetSockName(SocketAddress& local) override;
  port::SocketHandle GetHandle() const override { return Handle; }
  bool CheckReadability() override;
  SocketAddress GetHostByName(const char* host, std::uint16_t port) override;
  std::string GetHostByAddr(const SocketAddress& address) override;
  bool WaitReadable(int milliseconds) override;
  bool WaitWritable(int milliseconds) override;
  bool FinishSending(int seconds) override;

 private:
  port::SocketHandle Handle = 0;
};

}  // namespace nsSocket

#endif  // FTPBRIDGE_SOCKET_BLOCKINGSOCKET_H_
