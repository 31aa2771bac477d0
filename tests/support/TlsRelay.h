// Server-side TLS for the scripted server (POSIX builds): a self-signed test
// certificate made in the process, and a relay that runs the handshake on a
// connected socket and then passes plaintext to and from a local socket, so
// the scripted server's plain line and data code serves TLS connections
// unchanged.
#ifndef FTPBRIDGE_TESTS_SUPPORT_TLSRELAY_H_
#define FTPBRIDGE_TESTS_SUPPORT_TLSRELAY_H_

#include <atomic>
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

class TlsRelay {
 public:
  // Takes tcp (a connected socket) over; the handshake waits at most
  // timeout_ms. Ok() tells whether it succeeded.
  TlsRelay(int tcp, int timeout_ms);
  ~TlsRelay();
  TlsRelay(const TlsRelay&) = delete;
  TlsRelay& operator=(const TlsRelay&) = delete;

  bool Ok() const { return Plain >= 0; }
  const std::string& Error() const { return Problem; }
  // The server name the client sent (SNI), empty when none.
  const std::string& ServerName() const { return Sni; }
  // The caller's end of the plaintext: the caller owns it, and closing it
  // makes the relay send close_notify and close the TLS connection.
  int PlainFd() const { return Plain; }

 private:
  void Run();

  int Tcp;
  int Plain = -1;
  int Inner = -1;
  void* Ssl = nullptr;
  std::string Problem;
  std::string Sni;
  std::atomic<bool> Stop{false};
  std::thread Pump;
};

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_TLSRELAY_H_
