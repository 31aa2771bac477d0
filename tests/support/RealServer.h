// A real FTP server (vsftpd, proftpd, pure-ftpd or pyftpdlib) run by
// scripts/ftp-server as a child of the test process, on 127.0.0.1.
//
//   if (auto why = ftptest::RealServer::Unavailable("vsftpd"); !why.empty())
//     GTEST_SKIP() << why;
//   ftptest::RealServer server("vsftpd");
//   ASSERT_TRUE(server.Running()) << server.Error();
//   ... log on to server.Host():server.Port() as server.User()/Password(),
//       files on disk are under server.Root() ...
//
// The server gets a fresh work folder, a free control port and a passive
// range of its own (below the ephemeral ports). The constructor returns once
// the server has greeted a probe connection with 220, or failed (bounded).
// The destructor stops the server by its process id (SIGTERM to its process
// group, SIGKILL if it lingers), reaps it and removes the work folder.
//
// pure-ftpd finds its anonymous folder through one machine-wide link, which
// scripts/ftp-server points at this server's root: one pure-ftpd at a time
// per machine, so a second one (another test process) waits its turn.
#ifndef FTPBRIDGE_TESTS_SUPPORT_REALSERVER_H_
#define FTPBRIDGE_TESTS_SUPPORT_REALSERVER_H_

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ftptest {

class RealServer {
 public:
  // The servers scripts/ftp-server knows, in a fixed order.
  static const std::vector<std::string>& Names();
  // The same servers requiring explicit TLS ("vsftpd-tls", ...). There is
  // also "vsftpd-implicit" (TLS from the first byte).
  static const std::vector<std::string>& TlsNames();
  // Why the named server cannot run here ("" when it can): vsftpd, proftpd
  // and pure-ftpd need root.
  static std::string Unavailable(const std::string& name);

  // certificate: which server certificate a TLS variant shows: "good",
  // "wrongname" (issued for other.invalid and 127.0.0.2) or "expired"; all
  // are signed by the test CA of CaFile().
  explicit RealServer(std::string name, std::string certificate = "good");
  ~RealServer();
  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;

  bool Running() const { return pid_ > 0; }
  // What went wrong when it is not running (with the server's own output).
  const std::string& Error() const { return error_; }

  const std::string& Name() const { return name_; }
  static const char* Host() { return "127.0.0.1"; }
  std::uint16_t Port() const { return port_; }
  std::uint16_t PassiveLow() const { return pasv_lo_; }
  std::uint16_t PassiveHigh() const { return pasv_hi_; }
  // The served folder on disk (the login's "/").
  const std::string& Root() const { return root_; }
  static const char* User() { return "ftpuser"; }
  static const char* Password() { return "ftppass"; }
  // The test CA (PEM) of a TLS variant.
  std::string CaFile() const { return work_ + "/tls/ca.pem"; }
  // The server's certificate (PEM) of a TLS variant.
  std::string CertificateFile() const { return work_ + "/tls/server.crt"; }

  // Stops the server now (the destructor does it too).
  void Stop();

 private:
  bool Start();
  bool WaitForGreeting();

  std::string name_;
  std::string certificate_;
  std::string work_;
  std::string root_;
  std::string error_;
  std::uint16_t port_ = 0;
  std::uint16_t pasv_lo_ = 0;
  std::uint16_t pasv_hi_ = 0;
  pid_t pid_ = -1;
  int lock_fd_ = -1;
};

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_REALSERVER_H_
