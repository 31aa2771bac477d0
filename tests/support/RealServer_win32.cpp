// The Windows build runs its suites under Wine, where the real servers are
// Linux programs that cannot be children of the test process: only servers
// started beforehand and named in the environment are used.
#ifdef _WIN32
#include <cstdlib>

#include "support/RealServer.h"

namespace ftptest {

std::string RealServer::Unavailable(const std::string& name) {
  RealServer probe(name);
  if (probe.Running()) return "";
  return probe.Error();
}

RealServer::RealServer(std::string name, std::string certificate, std::string address)
    : name_(std::move(name)), certificate_(std::move(certificate)), address_(std::move(address)) {
  if (!Attach())
    error_ = name_ + " was not started for this run (scripts/with-ftp-servers starts it; " +
             EnvironmentName(name_, certificate_, address_) + " is not set)";
}

RealServer::~RealServer() = default;

void RealServer::Stop() {}

bool RealServer::Start() { return false; }

bool RealServer::WaitForGreeting() { return false; }

}  // namespace ftptest
#endif  // _WIN32
