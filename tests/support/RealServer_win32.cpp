// The Windows build runs its suites under Wine, where the real servers, which
// are Linux programs started by a shell script, cannot be children of the
// test process: every real-server test skips there.
#ifdef _WIN32
#include "support/RealServer.h"

namespace ftptest {

const std::vector<std::string>& RealServer::Names() {
  static const std::vector<std::string> names{"vsftpd", "proftpd", "pure-ftpd",
                                              "pyftpdlib"};
  return names;
}

const std::vector<std::string>& RealServer::TlsNames() {
  static const std::vector<std::string> names{"vsftpd-tls", "proftpd-tls",
                                              "pure-ftpd-tls", "pyftpdlib-tls"};
  return names;
}

std::string RealServer::Unavailable(const std::string& name) {
  return name + " is not started by the Windows build of the tests";
}

RealServer::RealServer(std::string name, std::string certificate)
    : name_(std::move(name)), certificate_(std::move(certificate)) {
  error_ = Unavailable(name_);
}

RealServer::~RealServer() = default;

void RealServer::Stop() {}

bool RealServer::Start() { return false; }

bool RealServer::WaitForGreeting() { return false; }

}  // namespace ftptest
#endif  // _WIN32
