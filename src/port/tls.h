// TLS client connections, one implementation per back-end (OpenSSL 3 on
// POSIX, Schannel on Windows). The back-end never touches a socket: it moves
// its records through a TlsTransport that the socket layer supplies, so the
// same code serves any socket and the engine never learns the back-end.
#ifndef FTPBRIDGE_PORT_TLS_H_
#define FTPBRIDGE_PORT_TLS_H_

#include <memory>
#include <string>

namespace port {

// What a TLS peer is checked against.
struct TlsOptions {
  // The name (or dotted address) the caller connected to: sent as SNI unless
  // it is an address literal, and checked against the certificate.
  std::string Host;
  // Off only by the caller's explicit choice: nothing is checked then.
  bool Verify = true;
  // Extra trust: a PEM file that may hold several certificates.
  std::string CaFile;
  // SHA-256 of the server certificate's DER SubjectPublicKeyInfo, 64 hex
  // digits in either case. A match alone trusts the server (no name check);
  // a mismatch is a certificate failure.
  std::string Pin;
};

// Why a TLS connection could not be used. The texts are the reasons a user
// sees (TlsFailureText).
enum class TlsFailure {
  None,
  Untrusted,
  Expired,
  WrongName,
  PinMismatch,
  Handshake,  // protocol failure, refused by the peer, cut during the handshake
  Setup,      // a CA file that cannot be read, a malformed pin, no back-end
  Io,         // a record could not be read or written after the handshake
};
const char* TlsFailureText(TlsFailure failure);
// Untrusted, Expired, WrongName and PinMismatch: the certificate's fault.
bool IsCertificateFailure(TlsFailure failure);

// Moves ciphertext for one TLS connection. Supplied by the socket layer; it
// may throw the socket layer's exception, which the back-end lets through.
class TlsTransport {
 public:
  virtual ~TlsTransport() = default;
  // Sends all bytes.
  virtual void Write(const char* data, int length) = 0;
  // Bytes received (1 or more), 0 when the peer closed, -1 when nothing came
  // within the current wait.
  virtual int Read(char* buffer, int size) = 0;
};

class TlsConnection {
 public:
  virtual ~TlsConnection() = default;
  // Runs the handshake and checks the peer. None on success.
  virtual TlsFailure Handshake() = 0;
  // Plaintext received (1 or more), 0 at the peer's close_notify, -1 when
  // the transport's wait ended with nothing. Failure on a broken record
  // stream (Io) or a close without close_notify.
  virtual int Read(char* buffer, int size, TlsFailure& failure) = 0;
  // Sends all bytes as records; false on failure.
  virtual bool Write(const char* data, int length) = 0;
  // Plaintext already decrypted or ciphertext already received and not yet
  // handed out: a reader must not wait on the socket then.
  virtual bool HasBuffered() const = 0;
  // Sends close_notify (once); failures are ignored.
  virtual void Close() = 0;
  // The back-end's own words about the last failure, for diagnostics.
  virtual std::string Detail() const = 0;
  // The session was resumed from an earlier connection of the same context.
  virtual bool Resumed() const = 0;
};

// Shared by a control connection and its data connections: the trust
// settings, and the session that data connections resume (servers require
// it). Safe to use from one thread at a time.
class TlsContext {
 public:
  static std::shared_ptr<TlsContext> Make(const TlsOptions& options);
  virtual ~TlsContext() = default;
  // A new client connection over transport; when resume is set it offers
  // the context's latest session.
  virtual std::unique_ptr<TlsConnection> Connect(TlsTransport& transport, bool resume) = 0;
  virtual const TlsOptions& Options() const = 0;
};

// The pin in lower case when it is 64 hex digits, empty otherwise.
std::string NormalisedPin(const std::string& pin);
// True for a dotted IPv4 or an IPv6 literal (no SNI for those).
bool IsAddressLiteral(const std::string& host);

}  // namespace port

#endif  // FTPBRIDGE_PORT_TLS_H_
