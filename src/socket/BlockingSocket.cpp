#include "socket/BlockingSocket.h"

#include <chrono>

namespace nsSocket {

namespace {

[[noreturn]] void Throw(const char* operation) {
  throw CBlockingSocketException(operation, port::LastSocketError());
}

// A wait that ran out leaves no error code of its own.
[[noreturn]] void ThrowTimedOut(const char* operation) {
  throw CBlockingSocketException(operation, port::kTimedOutError);
}

// A wait for the platform, which takes an int of milliseconds.
int PlatformWait(Milliseconds limit) {
  if (limit.count() <= 0) return 0;
  if (limit.count() > 2000000000) return 2000000000;
  return static_cast<int>(limit.count());
}

}  // namespace

IBlockingSocket* CBlockingSocket::CreateInstance() const { return new CBlockingSocket(); }

void CBlockingSocket::Create(int type, const SocketAddress& family_of) {
  port::SocketHandle h = port::SocketOpen(
      family_of.IsIpv6() ? port::AddressFamily::Ipv6 : port::AddressFamily::Ipv4, type);
  if (h == port::kInvalidSocket) Throw("Create");
  Handle = h;
}

void CBlockingSocket::Connect(const SocketAddress& peer, Milliseconds limit) {
  if (port::SocketConnect(Handle, peer, PlatformWait(limit)) != 0) {
    Throw("Connect");
  }
}

void CBlockingSocket::Bind(const SocketAddress& local) {
  if (port::SocketBind(Handle, local) != 0) Throw("Bind");
}

void CBlockingSocket::Listen() {
  if (port::SocketListen(Handle, 5) != 0) Throw("Listen");
}

void CBlockingSocket::Cleanup() {
  if (Handle != 0) {
    port::SocketHandle h = Handle;
    Handle = 0;
    port::SocketClose(h);
  }
}

bool CBlockingSocket::Accept(IBlockingSocket& target, SocketAddress& peer) {
  auto* concrete = dynamic_cast<CBlockingSocket*>(&target);
  if (concrete == nullptr) {
    throw CBlockingSocketException("Accept", 0);
  }
  port::SocketHandle h = port::SocketAccept(Handle, &peer);
  if (h == port::kInvalidSocket) {
    int error = port::LastSocketError();
    if (error == port::kInterruptedError) return false;
    throw CBlockingSocketException("Accept", error);
  }
  concrete->Handle = h;
  return true;
}

void CBlockingSocket::Abort() {
  if (Handle == 0) return;
  port::SocketHandle h = Handle;
  Handle = 0;
  port::SocketCloseAbortive(h);
}

void CBlockingSocket::Close() {
  if (Handle == 0) return;
  port::SocketHandle h = Handle;
  // The handle is cleared before the failure is thrown: after a failed close
  // the descriptor number may already belong to another thread's socket, and
  // a later Cleanup must not close it.
  Handle = 0;
  if (port::SocketClose(h) != 0) Throw("Close");
}

// Tries first and waits only when nothing fits: on a fast connection most
// sends never wait. Every wait is bounded by limit.
int CBlockingSocket::Send(const char* data, int length, Milliseconds limit) {
  if (length <= 0) {
    if (port::WaitWritable(Handle, PlatformWait(limit)) == 0) ThrowTimedOut("Send timeout");
    return 0;
  }
  int sent = 0;
  while (sent < length) {
    const int n = port::SocketSend(Handle, data + sent, length - sent);
    if (n < 0) Throw("Send");
    if (n > 0) {
      sent += n;
      continue;
    }
    const int ready = port::WaitWritable(Handle, PlatformWait(limit));
    if (ready == 0) ThrowTimedOut("Send timeout");
    if (ready < 0) Throw("Send");
  }
  return sent;
}

// Takes what has arrived without waiting; waits (up to limit in all) only
// when nothing has.
int CBlockingSocket::Receive(char* buffer, int size, Milliseconds limit) {
  int n = port::SocketTryReceive(Handle, buffer, size);
  if (n == port::kWouldBlock) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    do {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return -1;
      const int ready = port::WaitReadable(Handle, PlatformWait(left));
      if (ready == 0) return -1;
      n = port::SocketTryReceive(Handle, buffer, size);
      // A failed wait is not reported by itself: the receive's outcome is.
      if (ready < 0 && n == port::kWouldBlock) Throw("Receive");
    } while (n == port::kWouldBlock);
  }
  if (n < 0) Throw("Receive");
  return n;
}

void CBlockingSocket::GetSockName(SocketAddress& local) {
  if (port::SocketGetSockName(Handle, &local) != 0) Throw("GetSockName");
}

bool CBlockingSocket::CheckReadability() {
  int ready = port::WaitReadable(Handle, 0);
  if (ready < 0) Throw("Socket Error");
  return ready == 1;
}

std::vector<SocketAddress> CBlockingSocket::GetHostByName(const char* host,
                                                          std::uint16_t port_number) {
  std::vector<port::SocketAddress> found;
  int error = port::ResolveAll(host, port_number, &found);
  if (error != 0) throw CBlockingSocketException("GetHostByName", error);
  return std::vector<SocketAddress>(found.begin(), found.end());
}

std::string CBlockingSocket::GetHostByAddr(const SocketAddress& address) {
  std::string name;
  int error = port::ReverseLookup(address, &name);
  if (error != 0) throw CBlockingSocketException("GetHostByAddr", error);
  return name;
}

// A peer that closed early (a cut connection) shows its end at once but
// resets what arrives after it: after the peer's end, the bytes still on
// their way must be taken without a reset.
bool CBlockingSocket::FinishSending(Milliseconds limit) {
  if (port::SocketShutdownSend(Handle) != 0) return false;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  };
  char dropped[512];
  for (;;) {
    if (left().count() <= 0) return true;
    const int n = port::SocketTryReceive(Handle, dropped, sizeof dropped);
    if (n == 0) break;
    if (n == -1) return false;
    if (n == port::kWouldBlock) {
      port::WaitReadable(Handle, PlatformWait(left()));
    }
  }
  while (port::SocketUnsentBytes(Handle) > 0 && left().count() > 0) port::SleepMilliseconds(1);
  return port::SocketPendingError(Handle) == 0;
}

bool CBlockingSocket::WaitWritable(Milliseconds limit) {
  int ready = port::WaitWritable(Handle, PlatformWait(limit));
  if (ready < 0) Throw("Socket Error");
  return ready == 1;
}

bool CBlockingSocket::WaitReadable(Milliseconds limit) {
  int ready = port::WaitReadable(Handle, PlatformWait(limit));
  if (ready < 0) Throw("Socket Error");
  return ready == 1;
}

}  // namespace nsSocket
