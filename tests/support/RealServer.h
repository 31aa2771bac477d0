// A real FTP server (vsftpd, proftpd, pure-ftpd or pyftpdlib) on 127.0.0.1
// (or, when asked, on the IPv6 loopback ::1 only).
//
//   if (auto why = ftptest::RealServer::Unavailable("vsftpd"); !why.empty())
//     GTEST_SKIP() << why;
//   ftptest::RealServer& server = ftptest::RealServer::Shared("vsftpd");
//   ASSERT_TRUE(server.Running()) << server.Error();
//   ... log on to server.Host():server.Port() as server.User()/Password(),
//       files on disk are under server.Root() ...
//
// Either the test process starts the server itself (POSIX: scripts/ftp-server
// as a child, with a fresh work folder, a free control port and a passive
// range of its own below the ephemeral ports), or the server was started
// before the test process and is only used: when the environment holds
// FTPBRIDGE_SERVER_<NAME> (NAME in capitals, '-' as '_') with
// "PORT PASV_LO PASV_HI ROOT" (see EnvironmentName for the certificate and
// address variants), that server is taken and left running. The
// Windows build under Wine has only the second way (scripts/with-ftp-servers
// starts the servers on the Linux side).
//
// Shared(name) is one server per name for the whole test process, started
// the first time a test asks for it; tests that share it keep to file names
// of their own. A RealServer made with its constructor is the test's alone.
// The constructor returns once the server has greeted a probe connection
// with 220, or failed (bounded). The destructor stops a server it started by
// its process id (SIGTERM to its process group, SIGKILL if it lingers),
// reaps it and removes the work folder.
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
  // and pure-ftpd need root; under Windows only servers named in the
  // environment exist.
  static std::string Unavailable(const std::string& name);
  // The server of this name for the whole test process (a TLS variant shows
  // the "good" certificate).
  static RealServer& Shared(const std::string& name);
  // Starts the shared servers of these names (those that can run here) in
  // the background, without waiting for them; Shared() then waits.
  static void StartShared(const std::vector<std::string>& names);

  // certificate: which server certificate a TLS variant shows: "good",
  // "wrongname" (issued for other.invalid and 127.0.0.2), "expired",
  // "notyetvalid", "clientauth", "ipv4only" or "ipv6only" (see
  // scripts/ftp-server); all are signed by the test CA of CaFile(). address: "127.0.0.1" or "::1".
  explicit RealServer(std::string name, std::string certificate = "good",
                      std::string address = "127.0.0.1");
  ~RealServer();
  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;

  bool Running() const { return running_; }
  // What went wrong when it is not running (with the server's own output).
  const std::string& Error() const { return error_; }

  const std::string& Name() const { return name_; }
  static const char* Host() { return "127.0.0.1"; }
  // Where this server listens: "127.0.0.1" or "::1".
  const std::string& Address() const { return address_; }
  std::uint16_t Port() const { return port_; }
  std::uint16_t PassiveLow() const { return pasv_lo_; }
  std::uint16_t PassiveHigh() const { return pasv_hi_; }
  // The served folder on disk (the login's "/").
  const std::string& Root() const { return root_; }
  // Where Root() lies for anonymous logins: "" (their "/" too) on every
  // server but pure-ftpd, whose anonymous logins see the machine-wide folder
  // that holds the work folders of every pure-ftpd, TLS variant included
  // (see scripts/ftp-server).
  std::string AnonymousDir() const;
  static const char* User() { return "ftpuser"; }
  static const char* Password() { return "ftppass"; }
  // The test CA (PEM) of a TLS variant.
  std::string CaFile() const { return WorkDir() + "/tls/ca.pem"; }
  // The server's certificate (PEM) of a TLS variant.
  std::string CertificateFile() const { return WorkDir() + "/tls/server.crt"; }

  // Stops a server this object started, now (the destructor does it too).
  void Stop();

 private:
  // The server's folder (the one holding Root()).
  std::string WorkDir() const;
  // FTPBRIDGE_SERVER_PURE_FTPD for "pure-ftpd"; a certificate other than
  // "good" and the address ::1 add their own part, as in
  // FTPBRIDGE_SERVER_VSFTPD_TLS_EXPIRED and FTPBRIDGE_SERVER_VSFTPD_IPV6.
  static std::string EnvironmentName(const std::string& name,
                                     const std::string& certificate = "good",
                                     const std::string& address = "127.0.0.1");
  // Takes the server named in the environment; false when there is none.
  bool Attach();
  bool Start();
  bool WaitForGreeting();

  std::string name_;
  std::string certificate_;
  std::string address_;
  // The work folder this object made (and removes); empty when attached.
  std::string work_;
  std::string root_;
  std::string error_;
  std::uint16_t port_ = 0;
  std::uint16_t pasv_lo_ = 0;
  std::uint16_t pasv_hi_ = 0;
  bool running_ = false;
  pid_t pid_ = -1;
};

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_REALSERVER_H_
