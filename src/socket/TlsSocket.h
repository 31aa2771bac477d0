#ifndef FTPBRIDGE_SOCKET_TLSSOCKET_H_
#define FTPBRIDGE_SOCKET_TLSSOCKET_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "port/tls.h"
#include "socket/BlockingSocket.h"

namespace nsSocket {

using TlsOptions = port::TlsOptions;
using TlsContext = port::TlsContext;
using TlsFailure = port::TlsFailure;

// A TLS connection that could not be made or kept. ErrorText is the reason
// a user reads ("TLS: server certificate not trusted (...)").
class CTlsException : public CBlockingSocketException {
 public:
  CTlsException(TlsFailure failure, std::string detail)
      : CBlockingSocketException("TLS", 0), Failure(failure), Detail(std::move(detail)) {}

  std::string ErrorText() const override;
  // A certificate refused (untrusted, expired, another name, another key)
  // or any other TLS failure.
  FailureKind Kind() const override {
    return port::IsCertificateFailure(Failure) ? FailureKind::TlsCertificate
                                               : FailureKind::TlsOther;
  }
  TlsFailure Reason() const { return Failure; }

 private:
  TlsFailure Failure;
  std::string Detail;
};

// A socket that speaks TLS over another socket once StartTls has run, and
// passes everything through untouched before that. The inner socket is
// either owned (the control connection) or borrowed (a data connection
// whose plain socket lives in the caller's scope).
class CTlsSocket : public IBlockingSocket, private port::TlsTransport {
 public:
  CTlsSocket(std::unique_ptr<IBlockingSocket> inner, std::shared_ptr<TlsContext> context);
  CTlsSocket(IBlockingSocket& inner, std::shared_ptr<TlsContext> context);
  CTlsSocket(const CTlsSocket&) = delete;
  CTlsSocket& operator=(const CTlsSocket&) = delete;

  // Runs the handshake on the connected inner socket, each wait bounded by
  // limit and the whole handshake by total (a peer that trickles its bytes
  // cannot hold it longer); resume offers the context's session. Throws
  // CTlsException (or the inner socket's exception).
  void StartTls(Milliseconds limit, Milliseconds total, bool resume);
  bool Secured() const { return Connection != nullptr; }
  bool Resumed() const { return Connection != nullptr && Connection->Resumed(); }
  // The owned inner socket, handed back; TLS state is dropped.
  std::unique_ptr<IBlockingSocket> Release();

  // A plain socket of the inner kind: data sockets are opened plain first.
  IBlockingSocket* CreateInstance() const override { return Inner->CreateInstance(); }
  void Create(int type, const SocketAddress& family_of) override { Inner->Create(type, family_of); }
  void Connect(const SocketAddress& peer, Milliseconds limit) override {
    Inner->Connect(peer, limit);
  }
  void Bind(const SocketAddress& local) override { Inner->Bind(local); }
  void Listen() override { Inner->Listen(); }
  // No close_notify: Cleanup is the path of failures.
  void Cleanup() override;
  bool Accept(IBlockingSocket& target, SocketAddress& peer) override {
    return Inner->Accept(target, peer);
  }
  // close_notify when the socket can take it at once, then the inner
  // close, never waiting for the peer (an upload's end is awaited by
  // FinishSending; a stopped one ends at once).
  void Close() override;
  // A reset without close_notify (a stopped download).
  void Abort() override;
  int Send(const char* data, int length, Milliseconds limit) override;
  // Whatever plaintext is at hand (one record or more), up to size.
  int Receive(char* buffer, int size, Milliseconds limit) override;
  void GetSockName(SocketAddress& local) override { Inner->GetSockName(local); }
  port::SocketHandle GetHandle() const override { return Inner->GetHandle(); }
  bool CheckReadability() override;
  std::vector<SocketAddress> GetHostByName(const char* host, std::uint16_t port) override {
    return Inner->GetHostByName(host, port);
  }
  std::string GetHostByAddr(const SocketAddress& address) override {
    return Inner->GetHostByAddr(address);
  }
  bool WaitReadable(Milliseconds limit) override;
  // Records go out through the inner socket: it can take bytes when the
  // inner socket can.
  bool WaitWritable(Milliseconds limit) override;
  // close_notify, then the inner socket's end of the data and its wait for
  // the peer's close (a reset instead gives false), all within limit.
  bool FinishSending(Milliseconds limit) override;

 private:
  void Write(const char* data, int length) override;
  int Read(char* buffer, int size) override;

  std::unique_ptr<IBlockingSocket> Owned;
  IBlockingSocket* Inner;
  std::shared_ptr<TlsContext> Context;
  std::unique_ptr<port::TlsConnection> Connection;
  Milliseconds WaitLimit{0};
  // While a handshake runs: no wait goes past it.
  std::optional<std::chrono::steady_clock::time_point> HandshakeDeadline;
  // The wait of the next transport read or write.
  Milliseconds NextWait() const;
};

}  // namespace nsSocket

#endif  // FTPBRIDGE_SOCKET_TLSSOCKET_H_
