// The parts of RealServer that are the same on every platform: the names,
// the one server per name of a process, and servers named in the environment.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <future>
#include <thread>

#include "support/RealServer.h"
#include "support/ServerOnItsThread.h"

namespace ftptest {

std::string RealServer::EnvironmentName(const std::string& name, const std::string& certificate,
                                        const std::string& address) {
  // The certificate part goes in before the address part, so an expired proftpd-tls on ::1 is
  // looked up as FTPBRIDGE_SERVER_PROFTPD_TLS_EXPIRED_IPV6.
  std::string variant = name;
  if (certificate != "good") variant += "-" + certificate;
  if (address != "127.0.0.1") variant += "-ipv6";
  std::string variable = "FTPBRIDGE_SERVER_";
  for (char c : variant) {
    if (c == '-') c = '_';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    variable += c;
  }
  return variable;
}

const std::vector<std::string>& RealServer::Names() {
  static const std::vector<std::string> names{"vsftpd", "proftpd", "pure-ftpd", "pyftpdlib"};
  return names;
}

const std::vector<std::string>& RealServer::TlsNames() {
  static const std::vector<std::string> names{"vsftpd-tls", "proftpd-tls", "pure-ftpd-tls",
                                              "pyftpdlib-tls"};
  return names;
}

namespace {

using SharedServer = ServerOnItsThread;

std::mutex& SharedLock() {
  static std::mutex lock;
  return lock;
}

// Stopped (and their folders removed) as the process exits, all at once.
struct SharedServerMap : std::map<std::string, std::unique_ptr<SharedServer>> {
  // This body runs before the base map destroys its entries, so every server gets its Release()
  // before the first unique_ptr is deleted.
  ~SharedServerMap() {
    for (auto& [name, server] : *this)
      if (server) server->Release();
  }
};
SharedServerMap& SharedServers() {
  static SharedServerMap servers;
  return servers;
}

}  // namespace

void RealServer::StartShared(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> hold(SharedLock());
  for (const std::string& name : names) {
    auto& server = SharedServers()[name];
    // A name that cannot run here keeps an empty entry, which Shared() fills when asked and the
    // map's destructor skips. A filled entry is left alone, so a repeated name starts one server.
    if (!server && Unavailable(name).empty()) server = std::make_unique<SharedServer>(name);
  }
}

RealServer& RealServer::Shared(const std::string& name) {
  std::lock_guard<std::mutex> hold(SharedLock());
  auto& server = SharedServers()[name];
  // A server that is not running is dropped and made anew, so a later call is a fresh attempt.
  // reset() comes first, so the old one is gone before its successor is built.
  if (!server || !server->Get().Running()) {
    server.reset();
    server = std::make_unique<SharedServer>(name);
  }
  return server->Get();
}

std::string RealServer::WorkDir() const {
  return std::filesystem::path(root_).parent_path().string();
}

std::string RealServer::AnonymousDir() const {
  // A prefix test, so pure-ftpd-tls counts too. With Root() at /srv/w7/root the result is
  // /w7/root.
  if (name_.rfind("pure-ftpd", 0) != 0) return "";
  return "/" + std::filesystem::path(WorkDir()).filename().string() + "/root";
}

// True means the variable was set, not that the server is usable: a malformed value also gives
// true, with error_ filled and running_ still false.
bool RealServer::Attach() {
  const std::string variable = EnvironmentName(name_, certificate_, address_);
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr) return false;
  std::istringstream fields(value);
  unsigned port = 0, lo = 0, hi = 0;
  std::string root;
  // ROOT is the rest of the value and may hold spaces. Ports above 65535 are refused here because
  // the casts below would cut them to 16 bits.
  if (!(fields >> port >> lo >> hi) || !std::getline(fields >> std::ws, root) || root.empty() ||
      port == 0 || port > 65535 || lo > 65535 || hi > 65535) {
    error_ = variable + " is not \"PORT PASV_LO PASV_HI ROOT\": " + value;
    return true;
  }
#ifdef _WIN32
  // The servers run on the Linux side; Wine shows its root folder as Z:.
  if (root[0] == '/') root = "Z:" + root;
#endif
  port_ = static_cast<std::uint16_t>(port);
  pasv_lo_ = static_cast<std::uint16_t>(lo);
  pasv_hi_ = static_cast<std::uint16_t>(hi);
  root_ = root;
  running_ = true;
  return true;
}

}  // namespace ftptest
