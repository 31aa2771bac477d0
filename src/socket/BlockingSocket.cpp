#include "socket/BlockingSocket.h"

namespace nsSocket {

namespace {

[[noreturn]] void Throw(const char* operation) {
  throw CBlockingSocketException(operation, port::LastSocketError());
}

// A wait for the platform, which takes an int of milliseconds.
int PlatformWait(Milliseconds limit) {
  if (limit.count() <= 0) return 0;
  if (limit.count() > 2000000000) return 2000000000;
  return static_cast<int>(limit.count());
}

}  // namespace

IBlockingSocket* CBlockingSocket::CreateInstance() const {
  return new CBlockingSocket();
}

void CBlockingSocket::Create(int type, const SocketAddress& family_of) {
  port::SocketHandle h = port::SocketOpen(
      family_of.IsIpv6() ? port::AddressFamily::Ipv6 : port::AddressFamily::Ipv4,
      type);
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

int CBlockingSocket::Send(const char* data, int length, Milliseconds limit) {
  int sent = 0;
  do {
    int ready = port::WaitWritable(Handle, PlatformWait(limit));
    if (ready == 0) Throw("Send timeout");
    int n = port::SocketSend(Handle, data + sent, length - sent);
    if (n < 0) Throw("Send");
    sent += n;
  } while (sent < length);
  return sent;
}

int CBlockingSocket::Receive(char* buffer, int size, Milliseconds limit) {
  int ready = port::WaitReadable(Handle, PlatformWait(limit));
  if (ready == 0) return -1;
  int n = port::SocketReceive(Handle, buffer, size);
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

std::vector<SocketAddress> CBlockingSocket::GetHostByName(
    const char* host, std::uint16_t port_number) {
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

bool CBlockingSocket::WaitReadable(Milliseconds limit) {
  int ready = port::WaitReadable(Handle, PlatformWait(limit));
  if (ready < 0) Throw("Socket Error");
  return ready == 1;
}

}  // namespace nsSocket
