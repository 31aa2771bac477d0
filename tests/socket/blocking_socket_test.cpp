// The blocking socket over real loopback connections.
#include <gtest/gtest.h>

// Before the socket headers: on Windows their close() shim is a macro.
#include "support/Files.h"

#include <fcntl.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "socket/BlockingSocket.h"
#include "support/FullBacklog.h"

namespace {

using nsSocket::CBlockingSocket;
using nsSocket::CBlockingSocketException;
using nsSocket::SocketAddress;

constexpr std::uint32_t kLoopback = 0x7f000001;
const SocketAddress kIpv4(kLoopback, 0);
using ms = nsSocket::Milliseconds;

// The platform's codes for a refused connection and a peer that is gone.
#ifdef _WIN32
constexpr int kRefused = 10061;              // WSAECONNREFUSED
constexpr int kPeerGone[] = {10053, 10054};  // WSAECONNABORTED, WSAECONNRESET
#else
constexpr int kRefused = ECONNREFUSED;
constexpr int kPeerGone[] = {EPIPE, ECONNRESET};
#endif
constexpr const char* kRefusedText = "Connect error: connection refused";

int Fd(const CBlockingSocket& s) { return static_cast<int>(s.GetHandle()); }

// A listening socket and one connection to it, both ends open.
struct Pair {
  CBlockingSocket Listener, Client, Server;

  Pair() {
    Listener.Create(1, kIpv4);
    Listener.Bind(SocketAddress(kLoopback, 0));
    Listener.Listen();
    SocketAddress local;
    // The port was chosen by the system at Bind, so it has to be read back before the client can
    // connect.
    Listener.GetSockName(local);
    Client.Create(1, kIpv4);
    // This returns before Accept is called because the listen queue completes the connection, so
    // one thread can play both ends.
    Client.Connect(SocketAddress(kLoopback, local.HostPort()), ms(1000));
    SocketAddress peer;
    EXPECT_TRUE(Listener.Accept(Server, peer));
    EXPECT_EQ(peer.NumericHost(), "127.0.0.1");
  }
  // Cleanup does nothing on a socket without a handle, so a test may close either end early.
  ~Pair() {
    Listener.Cleanup();
    Client.Cleanup();
    Server.Cleanup();
  }
};

// Calls body and gives the exception it threw (operation "" when none).
template <typename Body>
CBlockingSocketException Thrown(Body body) {
  // Only the socket exception is caught; anything else goes on to the test framework and fails the
  // test there.
  try {
    body();
  } catch (const CBlockingSocketException& e) {
    return e;
  }
  return CBlockingSocketException("", 0);
}

// -1 means the time ran out, while 0 is kept for a peer that closed, so callers can tell the two
// apart.
TEST(BlockingSocket, ReceiveTimesOutWithMinusOneAndLeavesTheBuffer) {
  Pair p;
  char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(p.Client.Receive(buffer, sizeof buffer, ms(100)), -1);
  EXPECT_EQ(std::string(buffer, 8), "xxxxxxxx");
}

TEST(BlockingSocket, ReceiveGivesDataThenZeroAfterPeerClose) {
  Pair p;
  EXPECT_EQ(p.Server.Send("abc", 3, ms(1000)), 3);
  // Bytes sent before the close are still delivered; the end shows only on the receive after them.
  p.Server.Close();
  char buffer[8];
  EXPECT_EQ(p.Client.Receive(buffer, sizeof buffer, ms(1000)), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(p.Client.Receive(buffer, sizeof buffer, ms(1000)), 0);
}

TEST(BlockingSocket, CheckReadabilityFollowsPendingDataAndClose) {
  Pair p;
  EXPECT_FALSE(p.Client.CheckReadability());
  p.Server.Send("a", 1, ms(1000));
  // Loopback delivery is not instantaneous, so the test waits before asking CheckReadability,
  // which is expected to answer for the present moment.
  ASSERT_TRUE(p.Client.WaitReadable(ms(1000)));
  EXPECT_TRUE(p.Client.CheckReadability());
  char c;
  p.Client.Receive(&c, 1, ms(1000));
  EXPECT_FALSE(p.Client.CheckReadability());
  p.Server.Close();
  ASSERT_TRUE(p.Client.WaitReadable(ms(1000)));
  // A closed peer counts as readable too, so true does not promise data: a Receive may then give
  // 0.
  EXPECT_TRUE(p.Client.CheckReadability());
}

TEST(BlockingSocket, LargeSendCompletesWhileThePeerReads) {
  Pair p;
  // 8 MiB is meant to exceed what the socket buffers take at once, so Send has to continue after
  // partial writes while the other thread drains the peer.
  const std::string data = ftptest::PatternBytes(8 << 20);
  std::string got;
  std::thread reader([&] {
    std::vector<char> buffer(65536);
    for (;;) {
      int n = p.Server.Receive(buffer.data(), static_cast<int>(buffer.size()), ms(5000));
      if (n <= 0) break;
      got.append(buffer.data(), static_cast<std::size_t>(n));
    }
  });
  EXPECT_EQ(p.Client.Send(data.data(), static_cast<int>(data.size()), ms(5000)),
            static_cast<int>(data.size()));
  // Must come before the join: the reader leaves its loop on the 0 that this close produces, and
  // otherwise only after its 5 s time-out.
  p.Client.Close();
  reader.join();
  // Compared as a bool so that a mismatch does not print megabytes of data.
  EXPECT_TRUE(got == data);
}

TEST(BlockingSocket, ZeroByteSendGivesZero) {
  Pair p;
  EXPECT_EQ(p.Client.Send("", 0, ms(1000)), 0);
}

TEST(BlockingSocket, SendToAPeerThatDoesNotReadTimesOut) {
  Pair p;
  int small = 4096;
  setsockopt(Fd(p.Client), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(Fd(p.Server), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string block(1 << 20, 'z');
  auto e = Thrown([&] {
    for (int i = 0; i < 64; ++i)
      p.Client.Send(block.data(), static_cast<int>(block.size()), ms(200));
  });
  EXPECT_EQ(e.OperationName(), "Send timeout");
  EXPECT_EQ(e.ErrorText(), "Send timeout error: timed out");
  EXPECT_EQ(e.Kind(), nsSocket::FailureKind::TimedOut);
}

// No SIGPIPE handler is installed: a send raising it would end this process.
TEST(BlockingSocket, SendToAClosedPeerThrowsWithoutSigpipe) {
  Pair p;
  p.Server.Close();
  std::string block(65536, 'z');
  auto e = Thrown([&] {
    // The first send after the close can still succeed, since the peer's reset comes only in
    // answer to it. The pauses give that reset time to arrive before a later send.
    for (int i = 0; i < 100; ++i) {
      p.Client.Send(block.data(), static_cast<int>(block.size()), ms(1000));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(e.OperationName(), "Send");
  EXPECT_TRUE(e.Code() == kPeerGone[0] || e.Code() == kPeerGone[1]) << e.Code();
}

TEST(BlockingSocket, RefusedConnectCarriesErrno) {
  CBlockingSocket probe;
  probe.Create(1, kIpv4);
  probe.Bind(SocketAddress(kLoopback, 0));
  SocketAddress unused;
  probe.GetSockName(unused);
  probe.Close();  // bound but never listening: the port refuses

  CBlockingSocket s;
  s.Create(1, kIpv4);
  auto e = Thrown([&] { s.Connect(SocketAddress(kLoopback, unused.HostPort()), ms(1000)); });
  s.Cleanup();
  EXPECT_EQ(e.OperationName(), "Connect");
  EXPECT_EQ(e.Code(), kRefused);
  EXPECT_EQ(e.ErrorText(), kRefusedText);
  EXPECT_EQ(e.Kind(), nsSocket::FailureKind::ConnectionRefused);
}

TEST(BlockingSocket, EmptyHostNameDoesNotResolve) {
  CBlockingSocket s;
  auto e = Thrown([&] { s.GetHostByName("", 21); });
  EXPECT_EQ(e.OperationName(), "GetHostByName");
  // Resolver codes differ between systems, so only a code other than 0 is required.
  EXPECT_NE(e.Code(), 0);
}

// Numeric hosts of both families, IPv6 with or without brackets; an
// IPv4-mapped address is the IPv4 address it stands for.
TEST(BlockingSocket, NumericHostsResolveToTheirFamilyWithThePort) {
  struct Case {
    const char* Host;
    bool Ipv6;
    const char* Numeric;
  };
  for (const Case& c : {Case{"127.0.0.2", false, "127.0.0.2"}, Case{"::1", true, "::1"},
                        Case{"[::1]", true, "::1"}, Case{"::ffff:127.0.0.1", false, "127.0.0.1"},
                        Case{"[::ffff:127.0.0.1]", false, "127.0.0.1"}}) {
    CBlockingSocket s;
    std::vector<SocketAddress> found = s.GetHostByName(c.Host, 2121);
    ASSERT_EQ(found.size(), 1u) << c.Host;
    EXPECT_EQ(found[0].IsIpv6(), c.Ipv6) << c.Host;
    EXPECT_EQ(found[0].NumericHost(), c.Numeric) << c.Host;
    EXPECT_EQ(found[0].HostPort(), 2121) << c.Host;
  }
}

TEST(BlockingSocket, MalformedBracketsDoNotResolve) {
  // Brackets must be a single matching pair around an IPv6 address, which is why a bracketed IPv4
  // address fails too.
  for (const char* host : {"[]", "[127.0.0.1]", "[::1", "::1]", "[[::1]]"}) {
    CBlockingSocket s;
    auto e = Thrown([&] { s.GetHostByName(host, 21); });
    EXPECT_EQ(e.OperationName(), "GetHostByName") << host;
  }
}

// A connect nobody answers (a listener with a full backlog drops the SYN)
// fails with the platform's time-out code once the limit has passed.
TEST(BlockingSocket, UnansweredConnectEndsAtItsLimit) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    if (std::string(host) == "::1" && !ftptest::HasIpv6Loopback()) {
      std::cout << "no IPv6 loopback on this machine: ::1 not tried\n";
      continue;
    }
    // This skip ends the whole test, whereas a missing IPv6 loopback above only passes over one
    // host.
    if (!ftptest::FullBacklog::kSupported) GTEST_SKIP() << "a full backlog refuses at once here";
    // Has to stay alive until the connect has ended, as it keeps the backlog full.
    ftptest::FullBacklog full(host);
    ASSERT_NE(full.Port(), 0) << host;
    CBlockingSocket s;
    SocketAddress peer = s.GetHostByName(host, full.Port()).at(0);
    s.Create(1, peer);
    const auto start = std::chrono::steady_clock::now();
    auto e = Thrown([&] { s.Connect(peer, ms(300)); });
    const auto took = std::chrono::steady_clock::now() - start;
    s.Cleanup();
    EXPECT_EQ(e.OperationName(), "Connect") << host;
    EXPECT_EQ(e.Code(), port::kTimedOutError) << host;
    // Slightly below the 300 ms limit, to allow for timer rounding.
    EXPECT_GE(took, ms(250)) << host;
    EXPECT_LT(took, std::chrono::seconds(10)) << host;  // does not hang
  }
}

TEST(BlockingSocket, Ipv6ConnectionCarriesDataBothWays) {
  if (!ftptest::HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  CBlockingSocket listener, client, server;
  // The address is ::1 with port 0, so it gives Create the family and Bind a free port.
  const SocketAddress any6 = listener.GetHostByName("::1", 0).at(0);
  listener.Create(1, any6);
  listener.Bind(any6);
  listener.Listen();
  SocketAddress local, peer;
  listener.GetSockName(local);
  EXPECT_TRUE(local.IsIpv6());
  client.Create(1, local);
  client.Connect(local, ms(1000));
  ASSERT_TRUE(listener.WaitReadable(ms(1000)));
  ASSERT_TRUE(listener.Accept(server, peer));
  EXPECT_TRUE(peer.IsIpv6());
  // The peer's port is the client's own, not the listener's, so SameHost has to ignore ports.
  EXPECT_TRUE(peer.SameHost(local));
  EXPECT_EQ(client.Send("ping", 4, ms(1000)), 4);
  char buffer[8];
  EXPECT_EQ(server.Receive(buffer, sizeof buffer, ms(1000)), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  for (CBlockingSocket* s : {&listener, &client, &server}) s->Cleanup();
}

TEST(BlockingSocket, CloseAndCleanupWithoutHandleDoNothing) {
  CBlockingSocket s;
  s.Cleanup();
  s.Close();
  EXPECT_EQ(s.GetHandle(), 0u);
  s.Create(1, kIpv4);
  EXPECT_NE(s.GetHandle(), 0u);
  s.Close();
  EXPECT_EQ(s.GetHandle(), 0u);
  s.Close();
  EXPECT_EQ(s.GetHandle(), 0u);
}

TEST(BlockingSocket, CreateInstanceGivesAnUnopenedSocket) {
  CBlockingSocket s;
  s.Create(1, kIpv4);
  // The caller owns the new object; the unique_ptr deletes it.
  std::unique_ptr<nsSocket::IBlockingSocket> other(s.CreateInstance());
  EXPECT_EQ(other->GetHandle(), 0u);
  s.Cleanup();
}

// Descriptor numbers and their flags are POSIX matters.
#ifndef _WIN32
TEST(BlockingSocket, SocketsAreCloseOnExec) {
  Pair p;
  for (int fd : {Fd(p.Listener), Fd(p.Client), Fd(p.Server)}) {
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
  }
}

// Descriptor 0 means "no socket": with stdin closed, neither a new nor an
// accepted socket may be handed descriptor 0.
TEST(BlockingSocket, NeverHandsOutDescriptorZero) {
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  // POSIX gives out the lowest free number, so the next socket opened would naturally become
  // descriptor 0.
  close(0);
  CBlockingSocket created;
  created.Create(1, kIpv4);
  EXPECT_NE(created.GetHandle(), 0u);

  CBlockingSocket listener, client, accepted;
  listener.Create(1, kIpv4);
  listener.Bind(SocketAddress(kLoopback, 0));
  listener.Listen();
  SocketAddress local, peer;
  listener.GetSockName(local);
  client.Create(1, kIpv4);
  client.Connect(SocketAddress(kLoopback, local.HostPort()), ms(1000));
  created.Cleanup();  // frees 0 again just before the accept
  // Confirms that 0 really is free; otherwise the accept below would prove nothing.
  EXPECT_EQ(fcntl(0, F_GETFD), -1);
  EXPECT_TRUE(listener.Accept(accepted, peer));
  EXPECT_NE(accepted.GetHandle(), 0u);
  EXPECT_EQ(accepted.Send("x", 1, ms(1000)), 1);
  char c = 0;
  EXPECT_EQ(client.Receive(&c, 1, ms(1000)), 1);
  EXPECT_EQ(c, 'x');

  for (CBlockingSocket* s : {&listener, &client, &accepted}) s->Cleanup();
  // Puts the original stdin back for the tests that follow in this process.
  dup2(saved, 0);
  close(saved);
}

// Waits use poll, so a descriptor number above FD_SETSIZE works like any.
TEST(BlockingSocket, WorksWithDescriptorsAbove1024) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlimit saved = limit;
  // 1200 leaves room for the 1100 files below, the sockets and what is already open. A process may
  // raise its soft limit up to the hard one without privileges.
  if (limit.rlim_cur < 1200) {
    if (limit.rlim_max < 1200) GTEST_SKIP() << "the hard descriptor limit is below 1200";
    limit.rlim_cur = 1200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  std::vector<int> files;
  for (int i = 0; i < 1100; ++i) {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    files.push_back(fd);
  }
  {
    // The inner scope closes the sockets before the filler files and the limit are undone.
    Pair p;
    EXPECT_GT(Fd(p.Client), 1024);
    EXPECT_GT(Fd(p.Server), 1024);
    char c = 0;
    EXPECT_FALSE(p.Client.CheckReadability());
    EXPECT_EQ(p.Server.Send("y", 1, ms(1000)), 1);
    EXPECT_EQ(p.Client.Receive(&c, 1, ms(1000)), 1);
    EXPECT_EQ(c, 'y');
  }
  for (int fd : files) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
}

#endif  // _WIN32

}  // namespace
