/*
 * Relays FTP control and data connections over the loopback address and breaks them at a chosen
 * byte count. The constructor's thread accepts control connections and gives each a RelayControl
 * thread, which passes the server's replies through Rewrite; a passive reply there opens a
 * listener and starts a RelayData thread. The arming methods just leave a cut in State, where the
 * next data connection picks it up, so arm it before that connection is made. The threads use
 * State by raw pointer; the destructor sets Stop and joins them before State is freed.
 */
#include "support/FaultProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ftptest {

namespace {

// The longest one poll waits, and so about how late an idle loop notices Stop.
constexpr int kStepMs = 50;
constexpr int kAcceptMs = 10000;

// Binds port 0, so the kernel picks a free port, and reads it back with getsockname; port is
// written only on success.
int Listener(std::uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

int ConnectTo(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Waits (bounded) for a connection on a listener; -1 when none came.
int AcceptOne(int listener, const std::atomic<bool>& stop) {
  for (int waited = 0; waited < kAcceptMs && !stop; waited += kStepMs) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, kStepMs) == 1) return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  return -1;
}

void Reset(int fd) {
  // Lingering with a zero time-out makes close drop unsent data and send RST instead of FIN.
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and end the test
    // process.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

// Lock guards the armed cuts, ControlFds and Threads; the atomics are read without it.
struct FaultProxy::State {
  std::uint16_t ServerPort = 0;
  std::uint16_t Port = 0;
  int ListenFd = -1;
  std::atomic<bool> Stop{false};
  std::atomic<bool> Hold{false};
  std::mutex Lock;
  // kNone: nothing armed.
  static constexpr std::uint64_t kNone = UINT64_MAX;
  std::uint64_t DataCutAt = kNone;
  Cut DataCutHow = Cut::Reset;
  // The armed data cut waits for a connection that gets that far.
  bool DataCutWaits = false;
  // The armed data cut counts (and waits for) the client's data only.
  bool DataCutUploads = false;
  std::uint64_t ControlCutAt = kNone;
  std::vector<int> ControlFds;
  std::vector<std::thread> Threads;
  std::atomic<std::size_t> DataCount{0};
  std::atomic<std::size_t> ControlCount{0};
  std::atomic<std::size_t> Cuts{0};

  void Spawn(std::thread t) {
    std::lock_guard<std::mutex> g(Lock);
    Threads.push_back(std::move(t));
  }

  void CutControls() {
    std::lock_guard<std::mutex> g(Lock);
    // Shuts down but does not close: the descriptors belong to their RelayControl threads, which
    // wake, see the end and close them.
    for (int fd : ControlFds) shutdown(fd, SHUT_RDWR);
  }

  // Relays one data connection, applying the cut armed when it began.
  void RelayData(int listener, std::uint16_t server_data_port) {
    int client = AcceptOne(listener, Stop);
    // One listener serves one data connection.
    close(listener);
    if (client < 0) return;
    int server = ConnectTo(server_data_port);
    if (server < 0) {
      close(client);
      return;
    }
    ++DataCount;
    std::uint64_t cut_at = kNone;
    Cut how = Cut::Reset;
    bool cut_waits = false;
    bool cut_uploads = false;
    std::uint64_t control_cut_at = kNone;
    {
      std::lock_guard<std::mutex> g(Lock);
      // Swapping in kNone disarms the cut as it is taken, so no second connection gets it too.
      std::swap(cut_at, DataCutAt);
      how = DataCutHow;
      cut_waits = DataCutWaits;
      cut_uploads = DataCutUploads;
      std::swap(control_cut_at, ControlCutAt);
    }
    std::uint64_t passed = 0;
    bool open[2] = {true, true};  // client -> server, server -> client
    int from[2] = {client, server};
    int to[2] = {server, client};
    std::vector<char> buffer(1 << 16);
    while ((open[0] || open[1]) && !Stop) {
      // Held bytes stay in the sockets; Stop is still checked, so the destructor works during a
      // hold.
      if (Hold) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs / 5));
        continue;
      }
      // poll ignores a descriptor of -1; a finished direction would otherwise report its end over
      // and over.
      pollfd p[2] = {{open[0] ? client : -1, POLLIN, 0}, {open[1] ? server : -1, POLLIN, 0}};
      if (poll(p, 2, kStepMs) <= 0) continue;
      for (int d = 0; d < 2; ++d) {
        if (!open[d] || (p[d].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        ssize_t n = recv(from[d], buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          open[d] = false;
          // Passes on the end of this direction alone; the other may still carry data.
          shutdown(to[d], SHUT_WR);
          continue;
        }
        std::size_t length = static_cast<std::size_t>(n);
        // Fires once, before the block that reaches the count is relayed; the data connection
        // itself goes on.
        if (control_cut_at != kNone && passed + length >= control_cut_at) {
          control_cut_at = kNone;
          ++Cuts;
          CutControls();
        }
        if (cut_uploads && d == 1) {
          if (!WriteAll(to[d], buffer.data(), length)) open[d] = false;
          continue;
        }
        if (cut_at != kNone && passed + length >= cut_at) {
          // Sends just the part up to the cut: with cut_at 100000 and 65536 passed, a block of
          // 65536 is trimmed to 34464 bytes. A cut at 0 forwards nothing and happens when the
          // first block arrives.
          WriteAll(to[d], buffer.data(), static_cast<std::size_t>(cut_at - passed));
          ++Cuts;
          if (how == Cut::Reset) {
            Reset(client);
            Reset(server);
            return;
          }
          if (how == Cut::Close) {
            close(client);
            close(server);
            return;
          }
          // The client sees an orderly end; the server's data is drained.
          close(client);
          while (!Stop) {
            pollfd s{server, POLLIN, 0};
            if (poll(&s, 1, kStepMs) != 1) continue;
            if (recv(server, buffer.data(), buffer.size(), 0) <= 0) break;
          }
          close(server);
          return;
        }
        passed += length;
        if (!WriteAll(to[d], buffer.data(), length)) open[d] = false;
      }
    }
    close(client);
    close(server);
    if (cut_at != kNone && (cut_waits || cut_uploads)) {
      // Ended short of the cut: the next data connection gets it.
      std::lock_guard<std::mutex> g(Lock);
      // A cut armed in the meantime wins. DataCutHow and the flags were copied, not cleared, so
      // restoring the count is enough.
      if (DataCutAt == kNone) DataCutAt = cut_at;
    }
  }

  // A passive reply of the server, rewritten to a data listener of ours.
  std::string Rewrite(const std::string& line) {
    std::uint16_t server_data_port = 0;
    bool extended = false;
    unsigned h1, h2, h3, h4, p1, p2;
    unsigned port = 0;
    const std::size_t open = line.find('(');
    if (line.rfind("227", 0) == 0 && open != std::string::npos &&
        std::sscanf(line.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3, &h4, &p1, &p2) ==
            6) {
      // The port comes as two bytes: 78,52 gives 78 * 256 + 52 = 20020. The address is parsed but
      // not used, as ConnectTo goes to loopback.
      server_data_port = static_cast<std::uint16_t>(p1 * 256 + p2);
    } else if (line.rfind("229", 0) == 0 && open != std::string::npos &&
               std::sscanf(line.c_str() + open, "(|||%u|)", &port) == 1) {
      server_data_port = static_cast<std::uint16_t>(port);
      extended = true;
    } else {
      return line;
    }
    std::uint16_t ours = 0;
    int listener = Listener(ours);
    if (listener < 0) return line;
    // The listener is already listening before the client reads the new reply, so its connect
    // cannot come too early. The thread takes over the descriptor.
    Spawn(
        std::thread([this, listener, server_data_port] { RelayData(listener, server_data_port); }));
    char text[128];
    if (extended) {
      std::snprintf(text, sizeof text, "229 Entering Extended Passive Mode (|||%u|)\r\n", ours);
    } else {
      std::snprintf(text, sizeof text, "227 Entering Passive Mode (127,0,0,1,%u,%u).\r\n",
                    ours >> 8, ours & 0xFF);
    }
    return text;
  }

  void RelayControl(int client) {
    int server = ConnectTo(ServerPort);
    if (server < 0) {
      close(client);
      return;
    }
    {
      std::lock_guard<std::mutex> g(Lock);
      ControlFds.push_back(client);
      ControlFds.push_back(server);
    }
    std::string pending;
    std::vector<char> buffer(1 << 14);
    for (bool open = true; open && !Stop;) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(p, 2, kStepMs) <= 0) continue;
      if (p[0].revents != 0) {
        ssize_t n = recv(client, buffer.data(), buffer.size(), 0);
        if (n <= 0 || !WriteAll(server, buffer.data(), static_cast<std::size_t>(n))) open = false;
      }
      if (open && p[1].revents != 0) {
        ssize_t n = recv(server, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          open = false;
          break;
        }
        // A reply may arrive in pieces, so an unfinished line waits here until its newline comes
        // and Rewrite can see it whole.
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
          const std::string line = Rewrite(pending.substr(0, end + 1));
          pending.erase(0, end + 1);
          if (!WriteAll(client, line.data(), line.size())) open = false;
        }
      }
    }
    {
      std::lock_guard<std::mutex> g(Lock);
      // Must come before the closes: CutControls could otherwise shut down an unrelated socket
      // that had been given the same number.
      std::erase(ControlFds, client);
      std::erase(ControlFds, server);
    }
    close(client);
    close(server);
  }
};

FaultProxy::FaultProxy(std::uint16_t server_port) : S(std::make_unique<State>()) {
  S->ServerPort = server_port;
  S->ListenFd = Listener(S->Port);
  if (S->ListenFd < 0) {
    S->Port = 0;
    return;
  }
  S->Spawn(std::thread([state = S.get()] {
    while (!state->Stop) {
      pollfd p{state->ListenFd, POLLIN, 0};
      if (poll(&p, 1, kStepMs) != 1) continue;
      int client = accept4(state->ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) ++state->ControlCount;
      if (client >= 0) state->Spawn(std::thread([state, client] { state->RelayControl(client); }));
    }
  }));
}

FaultProxy::~FaultProxy() {
  S->Stop = true;
  // Threads may start others while being joined, so batches are taken until none is left. Joining
  // happens outside Lock, which the threads themselves need.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> g(S->Lock);
      threads.swap(S->Threads);
    }
    if (threads.empty()) break;
    for (std::thread& t : threads) t.join();
  }
  if (S->ListenFd >= 0) close(S->ListenFd);
}

std::uint16_t FaultProxy::Port() const { return S->Port; }

// Replaces a data cut armed earlier. A connection that ends short of bytes still uses this one up.
void FaultProxy::CutNextData(std::uint64_t bytes, Cut how) {
  std::lock_guard<std::mutex> g(S->Lock);
  S->DataCutAt = bytes;
  S->DataCutHow = how;
  S->DataCutWaits = false;
  S->DataCutUploads = false;
}

// Counting starts afresh on each connection: with bytes 5000, a 300-byte listing passes and
// re-arms the cut for the next one.
void FaultProxy::CutFirstDataPassing(std::uint64_t bytes, Cut how) {
  std::lock_guard<std::mutex> g(S->Lock);
  S->DataCutAt = bytes;
  S->DataCutHow = how;
  S->DataCutWaits = true;
  S->DataCutUploads = false;
}

void FaultProxy::CutNextUpload(std::uint64_t bytes, Cut how) {
  std::lock_guard<std::mutex> g(S->Lock);
  S->DataCutAt = bytes;
  S->DataCutHow = how;
  S->DataCutWaits = false;
  S->DataCutUploads = true;
}

// Independent of the data cut, so both can be armed; it is spent on the next data connection even
// if that ends short.
void FaultProxy::CutControlDuringNextData(std::uint64_t bytes) {
  std::lock_guard<std::mutex> g(S->Lock);
  S->ControlCutAt = bytes;
}

void FaultProxy::HoldData(bool hold) { S->Hold = hold; }

std::size_t FaultProxy::DataConnections() const { return S->DataCount; }
std::size_t FaultProxy::ControlConnections() const { return S->ControlCount; }
// Counts data and control cuts together; a control cut adds one however many connections it ends.
std::size_t FaultProxy::CutsMade() const { return S->Cuts; }

}  // namespace ftptest
