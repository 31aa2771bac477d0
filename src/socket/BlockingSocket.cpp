#include "socket/BlockingSocket.h"

#include <chrono>

namespace nsSocket {

namespace {

[[noreturn]] void Throw(const char* operation) {
  throw CBlockingSocketException(operation, port::LastSocketError());
}

int ToMilliseconds(int seconds) {
  if (seconds <= 0) return 0;
  if (seconds > 2000000) return 2000000000;
  return seconds * 1000;
}

}  // namespace

IBlockingSocket* CBlockingSocket::CreateInstance() const {
  return new CBlockingSocket();
}

void CBlockingSocket::Create(int type) {
  port::SocketHandle h = port::SocketOpen(type);
  if (h == port::kInvalidSocket) Throw("Create");
  Handle = h;
}

void CBlockingSocket::Connect(const SocketAddress& peer) {
  if (port::SocketConnect(Handle, peer) != 0) Throw("Connect");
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
// sends never wait. Every wait is bounded by seconds.
int CBlockingSocket::Send(const char* data, int length, int seconds) {
  if (length <= 0) {
    if (port::WaitWritable(Handle, ToMilliseconds(seconds)) == 0) Throw("Send timeout");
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
    const int ready = port::WaitWritable(Handle, ToMilliseconds(seconds));
    if (ready == 0) Throw("Send timeout");
    if (ready < 0) Throw("Send");
  }
  return sent;
}

// Takes what has arrived without waiting; waits (up to seconds in all) only
// when nothing has.
int CBlockingSocket::Receive(char* buffer, int size, int seconds) {
  int n = port::SocketTryReceive(Handle, buffer, size);
  if (n == port::kWouldBlock) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(ToMilliseconds(seconds));
    do {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - Clock::now()).count();
      if (left <= 0) return -1;
      const int ready = port::WaitReadable(Handle, static_cast<int>(left));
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

SocketAddress CBlockingSocket::GetHostByName(const char* host,
                                             std::uint16_t port_number) {
  std::uint32_t address = 0;
  int error = port::ResolveIpv4(host, &address);
  if (error != 0) throw CBlockingSocketException("GetHostByName", error);
  SocketAddress result;
  result.Port = port::HostToNetwork16(port_number);
  result.Address = address;
  return result;
}

std::string CBlockingSocket::GetHostByAddr(const SocketAddress& address) {
  std::string name;
  int error = port::ReverseLookupIpv4(address.Address, &name);
  if (error != 0) throw CBlockingSocketException("GetHostByAddr", error);
  return name;
}

// A peer that closed early (a cut connection) shows its end at once but
// resets what arrives after it: after the peer's end, the bytes still on
// their way must be taken without a reset.
bool CBlockingSocket::FinishSending(int seconds) {
  if (port::SocketShutdownSend(Handle) != 0) return false;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(ToMilliseconds(seconds));
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
        .count();
  };
  char dropped[512];
  for (;;) {
    if (left() <= 0) return true;
    const int n = port::SocketTryReceive(Handle, dropped, sizeof dropped);
    if (n == 0) break;
    if (n == -1) return false;
    if (n == port::kWouldBlock) {
      port::WaitReadable(Handle, static_cast<int>(left()));
    }
  }
  while (port::SocketUnsentBytes(Handle) > 0 && left() > 0) port::SleepMilliseconds(1);
  return port::SocketPendingError(Handle) == 0;
}

bool CBlockingSocket::WaitWritable(int milliseconds) {
  int ready = port::WaitWritable(Handle, milliseconds);
  if (ready < 0) Throw("Socket Error");
  return ready == 1;
}

bool CBlockingSocket::WaitReadable(int milliseconds) {
  int ready = port::WaitReadable(Handle, milliseconds);
  if (ready < 0) Throw("Socket Error");
  return ready == 1;
}

}  // namespace nsSocket
