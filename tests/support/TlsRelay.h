// Server-side TLS for the scripted server (POSIX builds): a self-signed test
// certificate made in the process, and a relay that runs the handshake on a
// connected socket and then passes plaintext to and from a local socket, so
// the scripted server's plain line and data code serves TLS connections
// unchanged.
#ifndef FTPBRIDGE_TESTS_SUPPORT_TLSRELAY_H_
#define FTPBRIDGE_TESTS_SUPPORT_TLSRELAY_H_

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace ftptest {

// The certificate every relay shows: self-signed, for IP 127.0.0.1 only
// (no DNS name), usable as its own CA.
struct TestCertificate {
  // PEM text (to write into a CA file).
  static const std::string& Pem();
  // SHA-256 of its DER SubjectPublicKeyInfo, 64 lower-case hex digits.
  static const std::string& Pin();
  // False when this build has no TLS for tests.
  static bool Available();
};

// What a certificate made for a test says.
struct CertificateSpec {
  // Subject alternative names in OpenSSL's configuration syntax
  // ("DNS:localhost,IP:127.0.0.1"); empty: none.
  std::string AltNames = "IP:127.0.0.1";
  std::string CommonName = "ftpbridge test server";
  // Validity, in days from now.
  int ValidFromDays = -1;
  int ValidToDays = 2;
  // "clientAuth", "serverAuth", ...; empty: no such extension.
  std::string ExtendedKeyUsage;
};

// A key and a certificate for it signed by TestAuthority.
class TestIdentity {
 public:
  explicit TestIdentity(const CertificateSpec& spec);
  ~TestIdentity();
  TestIdentity(const TestIdentity&) = delete;
  TestIdentity& operator=(const TestIdentity&) = delete;
  // SHA-256 of the key's DER SubjectPublicKeyInfo, lower-case hex.
  const std::string& Pin() const { return KeyPin; }
  // An SSL_CTX for servers showing it (null without TLS for tests).
  void* ServerContext() const { return Ctx; }

 private:
  void* Ctx = nullptr;
  std::string KeyPin;
};

// The CA that signs every TestIdentity: a CA file of its PEM trusts them.
struct TestAuthority {
  static const std::string& Pem();
};

// How a relay's server side behaves.
struct RelayOptions {
  // Shown instead of TestCertificate when set.
  std::shared_ptr<const TestIdentity> Identity;
  // The handshake's bytes go out one at a time, this many milliseconds
  // apart (0: at once), as a server that trickles.
  int TrickleMs = 0;
  // TLS 1.3 tickets sent after the handshake (-1: OpenSSL's default, 2).
  int Tickets = -1;
  // TLS 1.2 at most, sessions by session ID only (no tickets).
  bool Tls12SessionIds = false;
};

// Where and how fast a trickling handshake goes out.
struct TricklePace {
  int Fd = -1;
  int Ms = 0;
};

class TlsRelay {
 public:
  // Takes tcp (a connected socket) over; the handshake waits at most
  // timeout_ms. Ok() tells whether it succeeded.
  TlsRelay(int tcp, int timeout_ms, const RelayOptions& options = RelayOptions());
  ~TlsRelay();
  TlsRelay(const TlsRelay&) = delete;
  TlsRelay& operator=(const TlsRelay&) = delete;

  bool Ok() const { return Plain >= 0; }
  const std::string& Error() const { return Problem; }
  // The server name the client sent (SNI), empty when none.
  const std::string& ServerName() const { return Sni; }
  // The client resumed an earlier session.
  bool Resumed() const { return WasResumed; }
  // The caller's end of the plaintext: the caller owns it, and closing it
  // makes the relay send close_notify and close the TLS connection.
  int PlainFd() const { return Plain; }
  // Ends the TLS connection with a reset, no close_notify (a cut).
  void Reset();

 private:
  void Run();

  int Tcp;
  int Plain = -1;
  int Inner = -1;
  void* Ssl = nullptr;
  std::string Problem;
  std::string Sni;
  TricklePace Trickle;
  bool WasResumed = false;
  std::atomic<bool> Stop{false};
  std::thread Pump;
};

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_TLSRELAY_H_
