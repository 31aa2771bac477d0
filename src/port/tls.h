// TLS client connections, one implementation per back-end (OpenSSL 3 on
// POSIX, Schannel on Windows). The back-end never touches a socket: it moves
// its records through a TlsTransport that the socket layer supplies, so the
// same code serves any socket and the engine never learns the back-end.
#ifndef FTPBRIDGE_PORT_TLS_H_
#define FTPBRIDGE_PORT_TLS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace port {

// What a TLS peer is checked against.
struct TlsOptions {
  // The name (or dotted address) the caller connected to: sent as SNI unless
  // it is an address literal, and checked against the certificate.
  std::string Host;
  // Off only by the caller's explicit choice: the chain and the name are
  // not checked then (a pin still is).
  bool Verify = true;
  // Extra trust: a PEM file that may hold several certificates.
  std::string CaFile;
  // SHA-256 of the server certificate's DER SubjectPublicKeyInfo, 64 hex
  // digits in either case. A match alone trusts the server (no chain or
  // name check); a mismatch is a certificate failure, verification on or
  // off.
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
  // Sends close_notify (once), then awaits the peer's within the
  // transport's wait; failures are ignored.
  virtual void Close() = 0;
  // Sends close_notify (once) and no more: the caller awaits the peer's
  // close itself. False when it could not be sent.
  virtual bool CloseNotify() = 0;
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
// True for a dotted IPv4 or an IPv6 literal, bracketed or not (no SNI for
// those).
bool IsAddressLiteral(const std::string& host);
// The host without the brackets of an IPv6 literal ("[::1]" gives "::1").
std::string HostWithoutBrackets(const std::string& host);
// The name to send as SNI: the host name, empty for an address literal.
std::string SniName(const std::string& host);
// The 4 or 16 bytes of a dotted IPv4 or an IPv6 literal (bracketed or not,
// a zone "%..." ignored); false for anything else.
bool ParseAddress(const std::string& text, std::string& bytes);

// What a certificate names: its subject alternative names and its common
// name (used for a DNS host only when it has no DNS name at all).
struct CertificateNames {
  std::vector<std::string> Dns;
  std::vector<std::string> Ips;  // 4 or 16 bytes each
  std::string CommonName;
};
// The one host check of every back-end. An address (bracketed or not) is
// compared with the IP entries only; a DNS name with the DNS entries, in
// any letter case, where a wildcard stands for the whole left-most label
// only and never for a label of a public suffix ("*.com", "*.co.uk").
bool HostMatches(const std::string& host, const CertificateNames& names);
// One certificate name against a DNS host under the rules above.
bool DnsNameMatches(const std::string& host, const std::string& pattern);

// The pin of a DER SubjectPublicKeyInfo: SHA-256, 64 lower-case hex digits.
std::string KeyPinOf(const unsigned char* spki_der, std::size_t length);
// The one pin check: pin as NormalisedPin gives it, against a key's pin.
bool PinMatches(const std::string& pin, const std::string& key_pin);

// Readers of encoded bytes; false on a character out of place.
bool DecodeHex(const std::string& text, std::string& bytes);
// Base64 (RFC 4648) with optional padding; white space is skipped.
bool DecodeBase64(const std::string& text, std::string& bytes);
// The DER bytes of each "CERTIFICATE" block of PEM text, in order.
std::vector<std::string> PemCertificates(const std::string& pem);

}  // namespace port

#endif  // FTPBRIDGE_PORT_TLS_H_
