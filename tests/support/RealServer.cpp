#include "support/RealServer.h"
#include "support/Files.h"

// POSIX only: the Windows build has RealServer_win32.cpp.
#ifndef _WIN32

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ftptest {
namespace {

using Clock = std::chrono::steady_clock;

std::string ScriptPath() {
#ifdef FTPBRIDGE_SOURCE_DIR
  return std::string(FTPBRIDGE_SOURCE_DIR) + "/scripts/ftp-server";
#else
  // This file sits in <source>/tests/support.
  return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "scripts" /
          "ftp-server")
      .string();
#endif
}

// A loopback address of the family of `address` ("127.0.0.1" or "::1").
struct LoopbackAddress {
  sockaddr_storage Storage{};
  socklen_t Length = 0;
  LoopbackAddress(const std::string& address, std::uint16_t port) {
    if (address.find(':') != std::string::npos) {
      auto* six = reinterpret_cast<sockaddr_in6*>(&Storage);
      six->sin6_family = AF_INET6;
      six->sin6_port = htons(port);
      six->sin6_addr = in6addr_loopback;
      Length = sizeof *six;
    } else {
      auto* four = reinterpret_cast<sockaddr_in*>(&Storage);
      four->sin_family = AF_INET;
      four->sin_port = htons(port);
      four->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      Length = sizeof *four;
    }
  }
  sockaddr* Raw() { return reinterpret_cast<sockaddr*>(&Storage); }
  std::uint16_t Port() const {
    return Storage.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in*>(&Storage)->sin_port);
  }
};

int LoopbackSocket(const std::string& address = "127.0.0.1") {
  return ::socket(address.find(':') != std::string::npos ? AF_INET6 : AF_INET,
                  SOCK_STREAM | SOCK_CLOEXEC, 0);
}

bool PortBindable(const std::string& address, std::uint16_t port) {
  int fd = LoopbackSocket(address);
  if (fd < 0) return false;
  LoopbackAddress a(address, port);
  bool ok = ::bind(fd, a.Raw(), a.Length) == 0;
  ::close(fd);
  return ok;
}

// Ports for the servers come from below the ephemeral range (32768 and up),
// never from what the kernel hands out for port 0: a port found free there
// and left until the server binds it could meanwhile go to a scripted
// server of a test running beside this one, which would then see this
// process's connections. Chosen at random, so that servers of parallel test
// processes rarely pick the same (a server that cannot bind ends, and is
// started again on others).
std::mt19937& PortRandom() {
  // Servers may be started from several threads at once.
  thread_local std::mt19937 rng{std::random_device{}()};
  return rng;
}

// The parent of a process, from /proc; 0 when it is gone.
pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

bool DescendsFrom(pid_t pid, pid_t ancestor) {
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    if (pid == ancestor) return true;
    pid = ParentOf(pid);
  }
  return false;
}

// Whether every socket listening on port (of the address's family) belongs
// to the process tree of root: a port found free can be taken by another
// test program's server before ours binds it, and that server then answers
// the probe in ours' stead.
bool ListenerIsOurs(const std::string& address, std::uint16_t port, pid_t root) {
  std::ifstream table(address.find(':') != std::string::npos ? "/proc/net/tcp6" : "/proc/net/tcp");
  std::vector<std::string> inodes;
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const std::size_t colon = local.rfind(':');
    if (state != "0A" || colon == std::string::npos) continue;
    if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
    inodes.push_back("socket:[" + inode + "]");
  }
  if (inodes.empty()) return false;
  std::size_t owned = 0;
  std::error_code ignored;
  for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = process.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
      if (std::find(inodes.begin(), inodes.end(), target) == inodes.end()) continue;
      if (!DescendsFrom(static_cast<pid_t>(std::stol(name)), root)) return false;
      ++owned;
    }
  }
  return owned > 0;
}

// A control port in 10000-19999, free now.
std::uint16_t FreeControlPort(const std::string& address) {
  std::uniform_int_distribution<int> pick(10000, 19999);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto port = static_cast<std::uint16_t>(pick(PortRandom()));
    if (PortBindable(address, port)) return port;
  }
  return 0;
}

// A passive range in 20000-31999, all of it free now (sharing one with
// another server is harmless: a busy port is skipped by every server).
constexpr int kPassiveCount = 16;
std::uint16_t FreePassiveBase() {
  std::uniform_int_distribution<int> slot(0, (32000 - 20000) / kPassiveCount - 1);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto base = static_cast<std::uint16_t>(20000 + slot(PortRandom()) * kPassiveCount);
    bool all = true;
    for (int i = 0; i < kPassiveCount && all; ++i)
      all = PortBindable("127.0.0.1", static_cast<std::uint16_t>(base + i));
    if (all) return base;
  }
  return 0;
}

// True once a whole reply starting with 220 arrived on fd (multi-line
// greetings end with a "220 " line).
bool ReadGreeting(int fd, Clock::time_point deadline) {
  std::string got;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (::poll(&p, 1, std::max(ms, 1)) <= 0) return false;
    char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
    if (got.compare(0, 3, "220") != 0 && got.size() >= 3) return false;
    for (std::size_t start = 0, end; (end = got.find("\r\n", start)) != std::string::npos;
         start = end + 2)
      if (got.compare(start, 4, "220 ") == 0) return true;
  }
  return false;
}

// pure-ftpd's anonymous logins see one folder per machine (scripts/ftp-server
// points a machine-wide link at the folder holding the work folder): every
// pure-ftpd of the machine keeps its work folder in this one, so that any
// number of them run at once.
std::string PureFtpdParent() {
  const std::string parent =
      (std::filesystem::temp_directory_path() / "ftpbridge-pure-ftpd").string();
  if (::mkdir(parent.c_str(), 0755) == 0) ::chmod(parent.c_str(), 0755);
  return parent;
}

}  // namespace

std::string RealServer::Unavailable(const std::string& name) {
  if (std::getenv(EnvironmentName(name).c_str()) != nullptr) return "";
  if (name.rfind("pyftpdlib", 0) != 0 && ::geteuid() != 0)
    return name + " runs only as root (this test run is not root)";
  return "";
}

RealServer::RealServer(std::string name, std::string certificate, std::string address)
    : name_(std::move(name)), certificate_(std::move(certificate)), address_(std::move(address)) {
  if (Attach()) return;
  const std::string parent = name_.rfind("pure-ftpd", 0) == 0
                                 ? PureFtpdParent()
                                 : std::filesystem::temp_directory_path().string();
  std::string pattern = parent + "/ftpbridge-" + name_ + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = "mkdtemp: " + std::string(std::strerror(errno));
    return;
  }
  work_ = pattern;
  // Servers that drop privileges must still reach the folder.
  ::chmod(work_.c_str(), 0755);
  root_ = work_ + "/root";
  // A control port found free may be taken before the server binds it:
  // start again on another one.
  for (int attempt = 0; attempt < 3; ++attempt)
    if (Start()) return;
}

RealServer::~RealServer() {
  Stop();
  if (!work_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(work_, ignored);
  }
}

bool RealServer::Start() {
  port_ = FreeControlPort(address_);
  pasv_lo_ = FreePassiveBase();
  pasv_hi_ = static_cast<std::uint16_t>(pasv_lo_ + kPassiveCount - 1);
  if (port_ == 0 || pasv_lo_ == 0) {
    error_ = "no free port";
    return false;
  }
  const std::string script = ScriptPath();
  const std::string log = work_ + "/server.log";
  std::vector<std::string> args{script,
                                name_,
                                work_,
                                std::to_string(port_),
                                std::to_string(pasv_lo_),
                                std::to_string(pasv_hi_),
                                address_};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawnattr_init(&attr);
  // A process group of its own: session processes the server forks are
  // stopped with it. Signals blocked or ignored by the test runner are reset.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The server goes down with this process even when it dies unclean.
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  std::string stop_with_parent = "FTPBRIDGE_STOP_WITH_PARENT=1";
  env.push_back(stop_with_parent.data());
  std::string certificate = "FTPBRIDGE_TLS_CERT=" + certificate_;
  env.push_back(certificate.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, script.c_str(), &files, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    error_ = "cannot run " + script + ": " + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  if (WaitForGreeting()) {
    if (!ListenerIsOurs(address_, port_, pid_)) {
      Stop();
      error_ = "port " + std::to_string(port_) + " was taken by another server";
      return false;
    }
    running_ = true;
    error_.clear();
    return true;
  }
  Stop();
  error_ += "\n" + name_ + " output:\n" + ReadFile(log);
  return false;
}

bool RealServer::WaitForGreeting() {
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = name_ + " ended before it greeted (status " + std::to_string(status) + ")";
      return false;
    }
    int fd = LoopbackSocket(address_);
    LoopbackAddress a(address_, port_);
    const bool implicit_tls =
        name_.size() > 9 && name_.compare(name_.size() - 9, 9, "-implicit") == 0;
    if (fd >= 0 && implicit_tls && ::connect(fd, a.Raw(), a.Length) == 0) {
      // It greets only inside TLS: listening is enough.
      ::close(fd);
      return true;
    }
    if (fd >= 0 && ::connect(fd, a.Raw(), a.Length) == 0) {
      bool greeted = ReadGreeting(fd, std::min(deadline, Clock::now() + std::chrono::seconds(5)));
      if (greeted) ::send(fd, "QUIT\r\n", 6, MSG_NOSIGNAL);
      ::close(fd);
      if (greeted) return true;
    } else if (fd >= 0) {
      ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  error_ = name_ + " did not greet with 220 on port " + std::to_string(port_);
  return false;
}

void RealServer::Stop() {
  running_ = false;
  if (pid_ <= 0) return;
  // Nothing of a test server outlives its folder, so it needs no orderly
  // end (proftpd takes 0.4 s over one).
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace ftptest

#endif  // _WIN32
