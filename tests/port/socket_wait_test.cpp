// Waiting on sockets and sending without blocking, on POSIX.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "port/port.h"

namespace {

struct SocketPair {
  int Fd[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Fd), 0); }
  ~SocketPair() {
    for (int fd : Fd)
      if (fd >= 0) close(fd);
  }
  port::SocketHandle Handle(int i) const { return static_cast<port::SocketHandle>(Fd[i]); }
};

TEST(SocketWait, ReadableOnDataOrHangUpOnly) {
  SocketPair p;
  EXPECT_EQ(port::WaitReadable(p.Handle(0), 0), 0);
  ASSERT_EQ(write(p.Fd[1], "x", 1), 1);
  EXPECT_EQ(port::WaitReadable(p.Handle(0), 0), 1);
  char c;
  ASSERT_EQ(read(p.Fd[0], &c, 1), 1);
  close(p.Fd[1]);
  p.Fd[1] = -1;
  EXPECT_EQ(port::WaitReadable(p.Handle(0), 0), 1);
}

void Ignore(int) {}

// A signal in the middle of a wait must not end it as a failure.
TEST(SocketWait, InterruptedWaitGoesOnToItsTimeOut) {
  SocketPair p;
  struct sigaction action {
  }, previous{};
  action.sa_handler = Ignore;  // no SA_RESTART: poll sees EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval timer{};
  timer.it_value.tv_usec = 50 * 1000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  EXPECT_EQ(port::WaitReadable(p.Handle(0), 300), 0);
  timer = {};
  setitimer(ITIMER_REAL, &timer, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
}

// A send takes what fits and gives 0 when nothing does; it never waits for a
// peer that does not read.
TEST(SocketWait, SendTakesOnlyWhatFits) {
  SocketPair p;
  std::string block(1 << 22, 'z');
  int first = port::SocketSend(p.Handle(0), block.data(), static_cast<int>(block.size()));
  EXPECT_GT(first, 0);
  EXPECT_LT(first, static_cast<int>(block.size()));
  int sent = first;
  for (int i = 0; i < 100 && sent > 0; ++i) {
    sent = port::SocketSend(p.Handle(0), block.data(), static_cast<int>(block.size()));
  }
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(port::WaitWritable(p.Handle(0), 0), 0);
}

// The peer is gone: the send fails with EPIPE instead of raising SIGPIPE
// (which would end this process).
TEST(SocketWait, SendToAClosedPeerFailsQuietly) {
  SocketPair p;
  close(p.Fd[1]);
  p.Fd[1] = -1;
  EXPECT_EQ(port::SocketSend(p.Handle(0), "x", 1), -1);
  EXPECT_EQ(port::LastSocketError(), EPIPE);
}

}  // namespace
#endif
