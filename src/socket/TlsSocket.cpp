/*
 * Runs TLS over another socket by serving as the TLS connection's own transport. Plaintext enters
 * and leaves through Send and Receive, while the records travel through the private Write and Read
 * to the inner socket. Those two take no time limit, so the public calls leave theirs in WaitLimit
 * beforehand, and NextWait shortens it while a handshake runs.
 */
#include "socket/TlsSocket.h"

#include <algorithm>
#include <chrono>

namespace nsSocket {

std::string CTlsException::ErrorText() const {
  std::string text = port::TlsFailureText(Failure);
  if (!Detail.empty()) text += " (" + Detail + ")";
  return text;
}

// Owned is declared before Inner, so it is already filled when Inner takes its pointer.
CTlsSocket::CTlsSocket(std::unique_ptr<IBlockingSocket> inner, std::shared_ptr<TlsContext> context)
    : Owned(std::move(inner)), Inner(Owned.get()), Context(std::move(context)) {}

// Owned stays empty: the caller must keep inner alive, and Release returns null.
CTlsSocket::CTlsSocket(IBlockingSocket& inner, std::shared_ptr<TlsContext> context)
    : Inner(&inner), Context(std::move(context)) {}

void CTlsSocket::StartTls(Milliseconds limit, Milliseconds total, bool resume) {
  WaitLimit = limit;
  HandshakeDeadline = std::chrono::steady_clock::now() + total;
  struct EndOfHandshake {
    std::optional<std::chrono::steady_clock::time_point>& Deadline;
    // Clears the deadline on exceptions too; left set, it would soon make later reads and writes
    // fail.
    ~EndOfHandshake() { Deadline.reset(); }
  } end{HandshakeDeadline};
  std::unique_ptr<port::TlsConnection> connection = Context->Connect(*this, resume);
  const TlsFailure failure = connection->Handshake();
  if (failure != TlsFailure::None) throw CTlsException(failure, connection->Detail());
  // Stored only after success, so a failed handshake leaves Secured false.
  Connection = std::move(connection);
}

Milliseconds CTlsSocket::NextWait() const {
  if (!HandshakeDeadline) return WaitLimit;
  const auto left = std::chrono::duration_cast<Milliseconds>(*HandshakeDeadline -
                                                             std::chrono::steady_clock::now());
  // With a limit of 5 s and 2 s left the wait is 2 s; past the deadline it is 0.
  return std::clamp(left, Milliseconds(0), WaitLimit);
}

std::unique_ptr<IBlockingSocket> CTlsSocket::Release() {
  Connection.reset();
  // Calls that pass through to Inner must not follow this.
  Inner = nullptr;
  return std::move(Owned);
}

void CTlsSocket::Cleanup() {
  Connection.reset();
  Inner->Cleanup();
}

void CTlsSocket::Abort() {
  Connection.reset();
  Inner->Abort();
}

void CTlsSocket::Close() {
  if (Connection != nullptr && Inner->GetHandle() != 0) {
    // What the peer sent already (TLS 1.3 tickets) is still read: a close
    // with unread bytes would reset the connection, and the server could
    // lose the end of the data.
    WaitLimit = Milliseconds(0);
    try {
      if (Inner->WaitWritable(Milliseconds(0))) Connection->Close();
    } catch (const CBlockingSocketException&) {
      // The peer may be gone already; the socket is closed all the same.
    }
  }
  Connection.reset();
  Inner->Close();
}

int CTlsSocket::Send(const char* data, int length, Milliseconds limit) {
  if (Connection == nullptr) return Inner->Send(data, length, limit);
  WaitLimit = limit;
  if (!Connection->Write(data, length)) {
    throw CTlsException(TlsFailure::Io, Connection->Detail());
  }
  return length;
}

int CTlsSocket::Receive(char* buffer, int size, Milliseconds limit) {
  if (Connection == nullptr) return Inner->Receive(buffer, size, limit);
  WaitLimit = limit;
  TlsFailure failure = TlsFailure::None;
  int n = Connection->Read(buffer, size, failure);
  // Only -2 throws; 0 and other negative results go to the caller unchanged.
  if (n == -2) throw CTlsException(failure, Connection->Detail());
  if (n <= 0) return n;
  // More records already at hand are handed out in the same call, so the
  // caller's blocks fill as they would without TLS.
  while (n < size && Connection->HasBuffered()) {
    const int more = Connection->Read(buffer + n, size - n, failure);
    // A failure here is not thrown, so the n bytes already read still reach the caller.
    if (more <= 0) break;
    n += more;
  }
  return n;
}

bool CTlsSocket::CheckReadability() {
  // Bytes held in the connection don't show on the inner socket, so waiting there could time out
  // with data ready.
  if (Connection != nullptr && Connection->HasBuffered()) return true;
  return Inner->CheckReadability();
}

bool CTlsSocket::WaitReadable(Milliseconds limit) {
  if (Connection != nullptr && Connection->HasBuffered()) return true;
  return Inner->WaitReadable(limit);
}

bool CTlsSocket::WaitWritable(Milliseconds limit) { return Inner->WaitWritable(limit); }

bool CTlsSocket::FinishSending(Milliseconds limit) {
  if (Connection == nullptr) return Inner->FinishSending(limit);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  WaitLimit = limit;
  try {
    if (!Connection->CloseNotify()) return false;
  } catch (const CBlockingSocketException&) {
    return false;
  }
  // Time spent on close_notify comes off the inner wait: 300 ms used of 1000 leaves 700.
  const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
  return Inner->FinishSending(std::max(left, Milliseconds(0)));
}

void CTlsSocket::Write(const char* data, int length) {
  const Milliseconds wait = NextWait();
  // Write returns nothing, so a passed deadline must be thrown; Read reports it as -1.
  if (HandshakeDeadline && wait.count() <= 0) throw CBlockingSocketException("Send timeout", 0);
  Inner->Send(data, length, wait);
}

int CTlsSocket::Read(char* buffer, int size) {
  const Milliseconds wait = NextWait();
  if (HandshakeDeadline && wait.count() <= 0) return -1;
  return Inner->Receive(buffer, size, wait);
}

}  // namespace nsSocket
