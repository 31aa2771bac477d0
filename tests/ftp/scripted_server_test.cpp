// The scripted test server itself, driven by a bare socket client: the parts
// that the protocol tests rely on without seeing them directly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/FdCount.h"
#include "support/ScriptedServer.h"

namespace {

using ftptest::ScriptedServer;
using Lines = std::vector<std::string>;

// A minimal client end: blocking socket, bounded reads.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port, const char* host = "127.0.0.1") {
    Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &a.sin_addr);
    Connected = ::connect(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Takes over a descriptor that is already connected, here from accept, and closes it with the
  // object. A failed accept gives -1: Connected is then false and nothing is closed.
  explicit RawClient(int fd) : Fd(fd), Connected(fd >= 0) {}
  ~RawClient() {
    if (Fd >= 0) ::close(Fd);
  }
  // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
  // would end the test process.
  void Send(const std::string& bytes) { ::send(Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Everything until a LF (included) or until nothing came for 2 s.
  std::string Line() {
    // Reads byte by byte, so what follows the LF stays in the socket for the next call. On a
    // timeout the part read so far is returned.
    std::string line;
    char c;
    while (Wait() && ::recv(Fd, &c, 1, 0) == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }
  // Everything until the peer closes.
  std::string All() {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while (Wait() && (n = ::recv(Fd, buffer, sizeof buffer, 0)) > 0) all.append(buffer, n);
    return all;
  }
  int Fd;
  bool Connected;

 private:
  bool Wait() {
    // A closed connection counts as ready too, and the recv that follows then returns 0. Timeout
    // and error both give false, which ends the read.
    pollfd p{Fd, POLLIN, 0};
    return ::poll(&p, 1, 2000) == 1;
  }
};

// The port and dotted host of a 227 reply.
bool ParsePasv(const std::string& reply, std::string& host, std::uint16_t& port) {
  unsigned h[4], p[2];
  if (std::sscanf(reply.c_str(), "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u).", &h[0], &h[1],
                  &h[2], &h[3], &p[0], &p[1]) != 6) {
    return false;
  }
  host = std::to_string(h[0]) + "." + std::to_string(h[1]) + "." + std::to_string(h[2]) + "." +
         std::to_string(h[3]);
  // The last two numbers are the high and the low byte: 195,80 gives 195 * 256 + 80 = 50000.
  port = static_cast<std::uint16_t>(p[0] * 256 + p[1]);
  return true;
}

TEST(ScriptedServer, ReportsAWrongLine) {
  ScriptedServer server;
  server.Greet().Expect("NOOP").Reply("200 OK");
  RawClient client(server.Port());
  EXPECT_EQ(client.Line(), "220 Scripted FTP ready\r\n");
  client.Send("QUIT\r\n");
  EXPECT_FALSE(server.Finish());
  ASSERT_EQ(server.Failures().size(), 1u);
  EXPECT_NE(server.Failures()[0].find("\"QUIT\""), std::string::npos);
  EXPECT_EQ(server.Commands(), (Lines{"QUIT"}));
}

TEST(ScriptedServer, BoundsEveryWait) {
  ScriptedServer server;
  // Two steps stay unmet: no NOOP arrives on the first connection, and the second connection isn't
  // made. Each must give its own failure.
  server.StepTimeout(50).Expect("NOOP").NextConnection().Greet();
  RawClient client(server.Port());  // never sends; no second connection
  EXPECT_FALSE(server.Finish(100));
  EXPECT_EQ(server.Failures().size(), 2u) << server.Report();
}

TEST(ScriptedServer, PassiveAnnouncesTheGivenHostAndMovesData) {
  ScriptedServer server;
  // Ten bytes in pieces of 3 take four sends, and the client must still see them joined.
  server.ExpectPasv("127.0.0.2")
      .DataSend("0123456789", 3, 20)
      .DataClose()
      .ExpectPasv()
      .DataReceive()
      .Reply("226 Done");
  RawClient control(server.Port());

  control.Send("PASV\r\n");
  std::string host;
  std::uint16_t port = 0;
  ASSERT_TRUE(ParsePasv(control.Line(), host, port));
  EXPECT_EQ(host, "127.0.0.2");
  {
    RawClient data(port);  // the listener is on 127.0.0.1 all the same
    ASSERT_TRUE(data.Connected);
    EXPECT_EQ(data.All(), "0123456789");
  }
  control.Send("PASV\r\n");
  ASSERT_TRUE(ParsePasv(control.Line(), host, port));
  EXPECT_EQ(host, "127.0.0.1");
  {
    // The end of this block closes the data connection, which tells the server that the upload is
    // complete; only then can the 226 below come.
    RawClient data(port);
    data.Send("uploaded");
  }
  EXPECT_EQ(control.Line(), "226 Done\r\n");
  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.ReceivedData(), "uploaded");
  EXPECT_EQ(server.ReceivedData(0), "uploaded");
}

TEST(ScriptedServer, ActiveConnectsFromTheGivenAddress) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, so the system picks a free port; getsockname writes it back into this
  // structure for the PORT line.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  unsigned port = ntohs(a.sin_port);

  ScriptedServer server;
  server.ExpectPort("127.0.0.2").DataSend("hi").DataClose();
  RawClient control(server.Port());
  // PORT takes the port as two numbers: 50000 goes out as 195,80.
  control.Send("PORT 127,0,0,1," + std::to_string(port >> 8) + "," + std::to_string(port & 0xff) +
               "\r\n");
  EXPECT_EQ(control.Line(), "200 PORT command successful.\r\n");
  sockaddr_in peer{};
  // accept reads len as the room it has, so it is set again after its earlier use.
  len = sizeof peer;
  RawClient data(::accept(listener, reinterpret_cast<sockaddr*>(&peer), &len));
  ::close(listener);
  char text[INET_ADDRSTRLEN];
  EXPECT_STREQ(::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text), "127.0.0.2");
  EXPECT_EQ(data.All(), "hi");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST(ScriptedServer, EveryConnectionPlaysTheScriptConcurrently) {
  ScriptedServer server;
  server.EveryConnection(3).Greet().ExpectPrefix("USER ").Pause(50).Reply("230 In");
  std::vector<std::thread> clients;
  std::vector<std::string> replies(3);
  for (int i = 0; i < 3; ++i) {
    // Captures i by value, because the loop changes it while the thread runs. Each thread writes
    // only its own element of replies, which already has its full size, so no lock is needed.
    clients.emplace_back([&, i] {
      RawClient c(server.Port());
      c.Line();
      c.Send("USER u" + std::to_string(i) + "\r\n");
      replies[i] = c.Line();
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(replies, (Lines(3, "230 In\r\n")));
  EXPECT_EQ(server.Connections(), 3u);
  EXPECT_EQ(server.Commands().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(server.Commands(i).size(), 1u);
}

TEST(ScriptedServer, LeavesNoDescriptorBehind) {
  // Taken before the server exists and compared after the inner block has destroyed server and
  // client.
  std::size_t before = ftptest::OpenDescriptorCount();
  {
    ScriptedServer server;
    // The passive listener is opened but no data connection comes, so it is the server that has to
    // close it.
    server.Greet().ExpectPasv();
    RawClient control(server.Port());
    control.Line();
    control.Send("PASV\r\n");
    control.Line();
    ASSERT_TRUE(server.Finish()) << server.Report();
  }
  EXPECT_EQ(ftptest::OpenDescriptorCount(), before);
}

}  // namespace
