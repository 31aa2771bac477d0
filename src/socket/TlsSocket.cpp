/*
 * Layers a TLS session over another blocking socket by sitting on both sides of the TLS engine.
 * Until StartTls succeeds, Connection is null and calls go straight to Inner. After that, Send and
 * Receive hand plaintext to Connection, which moves its records through the private Write and Read
 * at the bottom, back to Inner. Those two take no limit, so each public call leaves its own in
 * WaitLimit first.
 */
#include "socket/TlsSocket.h"

namespace nsSocket {

std::string CTlsException::ErrorText() const {
  std::string text = port::TlsFailureText(Failure);
  if (!Detail.empty()) text += " (" + Detail + ")";
  return text;
}

CTlsSocket::CTlsSocket(std::unique_ptr<IBlockingSocket> inner, std::shared_ptr<TlsContext> context)
    : Owned(std::move(inner)), Inner(Owned.get()), Context(std::move(context)) {}

CTlsSocket::CTlsSocket(IBlockingSocket& inner, std::shared_ptr<TlsContext> context)
    : Inner(&inner), Context(std::move(context)) {}

// The limit is stored before the handshake, whose own reads and writes already use it. Connection
// is set only on success, so a failed handshake leaves Secured() as it was.
void CTlsSocket::StartTls(Milliseconds limit, bool resume) {
  WaitLimit = limit;
  std::unique_ptr<port::TlsConnection> connection = Context->Connect(*this, resume);
  const TlsFailure failure = connection->Handshake();
  if (failure != TlsFailure::None) throw CTlsException(failure, connection->Detail());
  Connection = std::move(connection);
}

// Returns null when the inner socket was borrowed. Inner is null afterwards, so no forwarding call
// may follow.
std::unique_ptr<IBlockingSocket> CTlsSocket::Release() {
  Connection.reset();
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
    // The wait of the last Send or Receive bounds the peer's answer too.
    if (WaitLimit.count() <= 0) WaitLimit = std::chrono::seconds(1);
    try {
      Connection->Close();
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
  if (n == -2) throw CTlsException(failure, Connection->Detail());
  if (n <= 0) return n;
  // More records already at hand are handed out in the same call, so the
  // caller's blocks fill as they would without TLS.
  while (n < size && Connection->HasBuffered()) {
    const int more = Connection->Read(buffer + n, size - n, failure);
    // Bytes already gathered are returned instead of an end or failure: with 1000 read and then
    // -2, the caller gets 1000.
    if (more <= 0) break;
    n += more;
  }
  return n;
}

bool CTlsSocket::CheckReadability() {
  // Bytes held by the TLS layer have already left the inner socket, which alone could report
  // nothing to read.
  if (Connection != nullptr && Connection->HasBuffered()) return true;
  return Inner->CheckReadability();
}

bool CTlsSocket::WaitReadable(Milliseconds limit) {
  if (Connection != nullptr && Connection->HasBuffered()) return true;
  return Inner->WaitReadable(limit);
}

void CTlsSocket::Write(const char* data, int length) { Inner->Send(data, length, WaitLimit); }

int CTlsSocket::Read(char* buffer, int size) { return Inner->Receive(buffer, size, WaitLimit); }

}  // namespace nsSocket
