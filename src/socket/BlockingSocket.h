#ifndef FTPBRIDGE_SOCKET_BLOCKINGSOCKET_H_
#define FTPBRIDGE_SOCKET_BLOCKINGSOCKET_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "port/port.h"
#include "socket/BlockingSocketException.h"
#include "socket/SocketAddress.h"

namespace nsSocket {

// Every wait of the socket layer is given in milliseconds.
using Milliseconds = std::chrono::milliseconds;

// A TCP socket of either family with bounded waits. Every platform failure
// is thrown as CBlockingSocketException. Destroying the object does not
// close its handle: the owner calls Close or Cleanup first.
class IBlockingSocket {
 public:
  virtual ~IBlockingSocket() = default;
  // A new, unopened socket of the same kind, owned by the caller.
  virtual IBlockingSocket* CreateInstance() const = 0;
  // Opens a socket of the given type (1: stream) for the family of the
  // address it will connect to or bind to.
  virtual void Create(int type, const SocketAddress& family_of) = 0;
  // Connects, waiting at most limit for the peer to answer ("Connect" with
  // the platform's time-out code when it does not).
  virtual void Connect(const SocketAddress& peer, Milliseconds limit) = 0;
  virtual void Bind(const SocketAddress& local) = 0;
  virtual void Listen() = 0;
  // Closes the handle, ignoring failures. Never throws.
  virtual void Cleanup() = 0;
  // Takes a waiting connection (see WaitReadable); it goes to target. False
  // for an interrupted accept.
  virtual bool Accept(IBlockingSocket& target, SocketAddress& peer) = 0;
  virtual void Close() = 0;
  // Closes the handle at once with a reset, dropping unsent data. Never
  // throws.
  virtual void Abort() { Cleanup(); }
  // Sends every byte, waiting up to limit for each chance to write.
  virtual int Send(const char* data, int length, Milliseconds limit) = 0;
  // Bytes received, 0 when the peer closed, -1 when nothing came within
  // limit.
  virtual int Receive(char* buffer, int size, Milliseconds limit) = 0;
  virtual void GetSockName(SocketAddress& local) = 0;
  virtual port::SocketHandle GetHandle() const = 0;
  // Data, or a closed connection, is waiting to be read.
  virtual bool CheckReadability() = 0;
  // Every address of a host name or numeric address ("::1" and "[::1]"
  // alike), in the system's preferred order, each with the port (host byte
  // order). Throws "GetHostByName" when there is none.
  virtual std::vector<SocketAddress> GetHostByName(const char* host, std::uint16_t port) = 0;
  virtual std::string GetHostByAddr(const SocketAddress& address) = 0;
  // Waits up to limit for the socket to become readable (for a listening
  // socket: for a connection to accept).
  virtual bool WaitReadable(Milliseconds limit) = 0;
  // Waits up to limit until a send can take bytes. A kind of socket that
  // cannot tell says true (its Send then waits by itself).
  virtual bool WaitWritable(Milliseconds /*limit*/) { return true; }
  // Ends the sending direction (the peer reads the end of the data) and
  // waits, up to limit, for the peer to close its end in turn. False when
  // the peer reset the connection instead, so that not every byte sent was
  // taken although every send succeeded. A kind of socket that cannot tell
  // says true.
  virtual bool FinishSending(Milliseconds /*limit*/) { return true; }
};

class CBlockingSocket : public IBlockingSocket {
 public:
  CBlockingSocket() = default;
  CBlockingSocket(const CBlockingSocket&) = delete;
  CBlockingSocket& operator=(const CBlockingSocket&) = delete;

  IBlockingSocket* CreateInstance() const override;
  void Create(int type, const SocketAddress& family_of) override;
  void Connect(const SocketAddress& peer, Milliseconds limit) override;
  void Bind(const SocketAddress& local) override;
  void Listen() override;
  void Cleanup() override;
  bool Accept(IBlockingSocket& target, SocketAddress& peer) override;
  void Close() override;
  void Abort() override;
  int Send(const char* data, int length, Milliseconds limit) override;
  int Receive(char* buffer, int size, Milliseconds limit) override;
  void GetSockName(SocketAddress& local) override;
  port::SocketHandle GetHandle() const override { return Handle; }
  bool CheckReadability() override;
  std::vector<SocketAddress> GetHostByName(const char* host, std::uint16_t port) override;
  std::string GetHostByAddr(const SocketAddress& address) override;
  bool WaitReadable(Milliseconds limit) override;
  bool WaitWritable(Milliseconds limit) override;
  bool FinishSending(Milliseconds limit) override;

 private:
  port::SocketHandle Handle = 0;
};

}  // namespace nsSocket

#endif  // FTPBRIDGE_SOCKET_BLOCKINGSOCKET_H_
