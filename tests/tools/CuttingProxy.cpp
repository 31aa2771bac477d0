/*
 * Stands between an FTP client and a server on loopback and resets a data connection once the
 * server has sent more than a set number of bytes. One thread accepts control connections and
 * gives each a relay thread, which rewrites passive replies so that the client connects to a
 * listener here. Each such listener has a thread that relays one data connection. The data relays
 * share CutDone, so the cut happens once in the proxy's life. Mutex guards the lists of sockets
 * and threads, and the loops check Stopping about every 200 ms when idle.
 */
#include "CuttingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace tooltest {

namespace {

// The address keeps port 0, so the system picks a free port and getsockname reads it back. On
// failure port is left unchanged.
int ListenOnLoopback(std::uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

int ConnectToLoopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

// Waits (bounded) for one connection.
int AcceptOne(int listener, int timeout_ms) {
  // Returns -1 on a time-out as well as on an error, so callers treat both alike.
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

void Reset(int fd) {
  // Linger on with zero time makes close send RST instead of an orderly end.
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(fd);
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The data port a 227 or 229 reply announces, 0 for any other line.
std::uint16_t AnnouncedPort(const std::string& line) {
  unsigned h1, h2, h3, h4, p1, p2;
  const std::size_t open = line.find('(');
  if (line.rfind("227", 0) == 0 && open != std::string::npos &&
      std::sscanf(line.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3, &h4, &p1, &p2) == 6) {
    // "(127,0,0,1,195,80)" gives 195 * 256 + 80 = 50000. The host numbers are parsed but unused,
    // as the proxy connects to loopback.
    return static_cast<std::uint16_t>(p1 * 256 + p2);
  }
  unsigned port;
  if (line.rfind("229", 0) == 0 && open != std::string::npos &&
      std::sscanf(line.c_str() + open, "(|||%u|)", &port) == 1) {
    return static_cast<std::uint16_t>(port);
  }
  return 0;
}

}  // namespace

CuttingProxy::CuttingProxy(std::uint16_t server_port, std::int64_t cut_after)
    : ServerPort(server_port), CutAfter(cut_after) {
  // ListenPort is filled in before the thread starts. Without a listener no thread runs.
  Listener = ListenOnLoopback(ListenPort);
  if (Listener >= 0) Spawn(std::thread([this] { AcceptControl(); }));
}

CuttingProxy::~CuttingProxy() {
  Stopping = true;
  {
    std::lock_guard<std::mutex> hold(Mutex);
    // Shutting a socket down wakes a relay that is waiting in poll or blocked in a send.
    for (int fd : Sockets) shutdown(fd, SHUT_RDWR);
  }
  if (Listener >= 0) shutdown(Listener, SHUT_RDWR);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(Mutex);
    threads.swap(Threads);
  }
  // Joined without holding Mutex, because a running thread may be waiting for it in Spawn. The
  // listener is closed afterwards, so its number cannot be reused while AcceptControl still polls
  // it.
  for (std::thread& t : threads) t.join();
  if (Listener >= 0) close(Listener);
}

void CuttingProxy::Spawn(std::thread thread) {
  std::lock_guard<std::mutex> hold(Mutex);
  Threads.push_back(std::move(thread));
}

void CuttingProxy::AcceptControl() {
  while (!Stopping) {
    const int client = AcceptOne(Listener, 200);
    if (client < 0) continue;
    const int server = ConnectToLoopback(ServerPort);
    if (server < 0) {
      close(client);
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(Mutex);
      // Listed before the relay starts, so the destructor can reach both ends.
      Sockets.push_back(client);
      Sockets.push_back(server);
    }
    Spawn(std::thread([this, client, server] { RelayControl(client, server); }));
  }
}

// Commands pass unchanged; replies line by line, passive ones rewritten.
void CuttingProxy::RelayControl(int client, int server) {
  std::string pending;
  char buffer[4096];
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  while (!Stopping) {
    if (poll(fds, 2, 200) <= 0) continue;
    if (fds[0].revents != 0) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0 || !SendAll(server, buffer, static_cast<std::size_t>(n))) break;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = recv(server, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      // One read may hold several replies or part of one. From "230 ok\r\n227 En" the first line
      // is sent on and "227 En" waits for its newline.
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        if (const std::uint16_t data_port = AnnouncedPort(line)) {
          // The new listener is already open when the reply goes out, so the client may connect at
          // once.
          const std::uint16_t offered = OfferData(data_port);
          line = line.rfind("227", 0) == 0
                     ? "227 Entering Passive Mode (127,0,0,1," + std::to_string(offered / 256) +
                           "," + std::to_string(offered % 256) + ")\r\n"
                     : "229 Entering Extended Passive Mode (|||" + std::to_string(offered) +
                           "|)\r\n";
        }
        if (!SendAll(client, line.data(), line.size())) break;
      }
    }
  }
  // The end of either side is passed on to both.
  shutdown(client, SHUT_RDWR);
  shutdown(server, SHUT_RDWR);
}

std::uint16_t CuttingProxy::OfferData(std::uint16_t server_data_port) {
  std::uint16_t port = 0;
  const int listener = ListenOnLoopback(port);
  if (listener < 0) return 0;
  Spawn(std::thread([this, listener, server_data_port] {
    // Waits at most 10 seconds, so a client that never opens the announced connection does not
    // hold the thread for good. The server's data port is contacted after the client has arrived.
    const int client = AcceptOne(listener, 10000);
    close(listener);
    if (client < 0) return;
    const int server = ConnectToLoopback(server_data_port);
    if (server < 0) {
      close(client);
      return;
    }
    RelayData(client, server);
  }));
  return port;
}

void CuttingProxy::RelayData(int client, int server) {
  // Counts the server's bytes alone; uploads do not bring the cut nearer.
  std::int64_t from_server = 0;
  char buffer[16384];
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  bool client_open = true, server_open = true;
  while (!Stopping && (client_open || server_open)) {
    if (poll(fds, 2, 200) <= 0) continue;
    if (client_open && fds[0].revents != 0) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) {
        client_open = false;
        // poll ignores this entry from now on, while shutdown passes the end of data along and the
        // other direction keeps running.
        fds[0].fd = -1;
        shutdown(server, SHUT_WR);
      } else if (!SendAll(server, buffer, static_cast<std::size_t>(n))) {
        break;
      }
    }
    if (server_open && fds[1].revents != 0) {
      ssize_t n = recv(server, buffer, sizeof buffer, 0);
      if (n <= 0) {
        server_open = false;
        fds[1].fd = -1;
        shutdown(client, SHUT_WR);
        continue;
      }
      // The cut: what fits below the limit goes on, then both ends get RST.
      const bool cut = !CutDone && from_server + n > CutAfter;
      // With CutAfter 1000 and 900 bytes already passed, a read of 300 sends 100 more and then
      // cuts. A transfer of exactly 1000 bytes is not cut.
      if (cut) n = static_cast<ssize_t>(CutAfter - from_server);
      if (n > 0 && !SendAll(client, buffer, static_cast<std::size_t>(n))) break;
      from_server += n;
      // exchange tests and sets in one step, so two relays at the limit cannot both count a cut.
      if (cut && !CutDone.exchange(true)) {
        ++CutCount;
        Reset(client);
        Reset(server);
        // Reset has closed both descriptors, so the closes below must be skipped.
        return;
      }
    }
  }
  close(client);
  close(server);
}

}  // namespace tooltest
