/*
 * A socket double for driving code into its handling of exceptions that are not socket errors: its
 * network calls throw the same std::runtime_error, while creation, handle lookup and teardown
 * succeed.
 */
#ifndef FTPBRIDGE_TESTS_SUPPORT_THROWINGSOCKET_H_
#define FTPBRIDGE_TESTS_SUPPORT_THROWINGSOCKET_H_

#include <stdexcept>
#include <string>
#include <vector>

#include "socket/BlockingSocket.h"

namespace ftptest {

// A control socket that seems open and fails every operation with an
// exception the engine does not expect, so an export's catch-all handler is
// what answers.
class ThrowingSocket : public nsSocket::IBlockingSocket {
 public:
  // The new object comes back as a raw pointer, so whoever receives it has to delete it.
  IBlockingSocket* CreateInstance() const override { return new ThrowingSocket; }
  void Create(int, const nsSocket::SocketAddress&) override { Throw(); }
  void Connect(const nsSocket::SocketAddress&, nsSocket::Milliseconds) override { Throw(); }
  void Bind(const nsSocket::SocketAddress&) override { Throw(); }
  void Listen() override { Throw(); }
  // Teardown stays silent, since an exception that escapes a destructor ends the process.
  void Cleanup() override {}
  bool Accept(IBlockingSocket&, nsSocket::SocketAddress&) override { Throw(); }
  void Close() override {}
  int Send(const char*, int, nsSocket::Milliseconds) override { Throw(); }
  int Receive(char*, int, nsSocket::Milliseconds) override { Throw(); }
  void GetSockName(nsSocket::SocketAddress&) override { Throw(); }
  // No socket was opened for this number, and Close leaves it alone.
  port::SocketHandle GetHandle() const override { return 1; }
  bool CheckReadability() override { Throw(); }
  std::vector<nsSocket::SocketAddress> GetHostByName(const char*, std::uint16_t) override {
    Throw();
  }
  std::string GetHostByAddr(const nsSocket::SocketAddress&) override { Throw(); }
  bool WaitReadable(nsSocket::Milliseconds) override { Throw(); }

 private:
  // Being noreturn lets overrides with a result, such as Send, go without a return statement.
  [[noreturn]] static void Throw() { throw std::runtime_error("unexpected"); }
};

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_THROWINGSOCKET_H_
