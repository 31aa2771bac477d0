// The control-connection reply reader, fed by a socket that serves the input
// in pieces. The first byte shapes the pieces: its low six bits give their
// length (1 to 64), and with bit 6 set every seventh receive times out.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FTPClient.h"
#include "socket/BlockingSocket.h"

namespace {

// PieceSocket replaces the network: Receive hands out the input in order, while the other
// overrides do nothing or answer from fixed values and the read position. The entry point gives
// the socket to a session but keeps a plain pointer to it, valid only while the session keeps the
// socket. It then reads replies until the session disconnects, a read fails at the end of the
// input, or a round limit is reached.
class PieceSocket : public nsSocket::IBlockingSocket {
 public:
  PieceSocket(const std::uint8_t* data, std::size_t size, std::size_t piece, bool timeouts)
      : Data(reinterpret_cast<const char*>(data), size), Piece(piece), Timeouts(timeouts) {}

  bool Ended() const { return EndSeen; }

  IBlockingSocket* CreateInstance() const override { return nullptr; }
  void Create(int, const nsSocket::SocketAddress&) override { Handle = 7; }
  void Connect(const nsSocket::SocketAddress&, nsSocket::Milliseconds) override {}
  void Bind(const nsSocket::SocketAddress&) override {}
  void Listen() override {}
  void Cleanup() override { Handle = 0; }
  bool Accept(IBlockingSocket&, nsSocket::SocketAddress&) override { return false; }
  void Close() override { Handle = 0; }
  int Send(const char*, int length, nsSocket::Milliseconds) override { return length; }
  int Receive(char* buffer, int size, nsSocket::Milliseconds) override {
    // Returns before Position moves, so a time-out delays bytes but loses none.
    if (Timeouts && ++Receives % 7 == 0) return -1;
    // With pieces of 4 and a large buffer, 10 bytes arrive as 4, 4, 2 and then 0. EndSeen is set
    // by that last call, not when the final byte is handed out.
    const std::size_t n = std::min({Piece, static_cast<std::size_t>(size), Data.size() - Position});
    if (n == 0) {
      EndSeen = true;
      return 0;
    }
    std::memcpy(buffer, Data.data() + Position, n);
    Position += n;
    return static_cast<int>(n);
  }
  void GetSockName(nsSocket::SocketAddress&) override {}
  port::SocketHandle GetHandle() const override { return Handle; }
  bool CheckReadability() override { return Position < Data.size(); }
  std::vector<nsSocket::SocketAddress> GetHostByName(const char*, std::uint16_t) override {
    return {};
  }
  std::string GetHostByAddr(const nsSocket::SocketAddress&) override { return {}; }
  bool WaitReadable(nsSocket::Milliseconds) override { return Position < Data.size(); }

 private:
  std::string Data;
  std::size_t Position = 0;
  std::size_t Piece;
  bool Timeouts;
  unsigned Receives = 0;
  bool EndSeen = false;
  // Non-zero from the start, as the entry point never calls Create itself.
  port::SocketHandle Handle = 7;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A first byte of 69 gives pieces of 6 bytes, with time-outs on.
  const std::size_t piece = 1 + (data[0] & 63);
  const bool timeouts = (data[0] & 64) != 0;
  auto owned = std::make_unique<PieceSocket>(data + 1, size - 1, piece, timeouts);
  PieceSocket* socket = owned.get();
  nsFTP::CFTPClient session(std::move(owned), std::chrono::seconds(1), 512);
  nsFTP::CServerReply reply;
  // Each call takes at least one line or meets the end, so this ends.
  for (std::size_t i = 0; i < 2 * size + 2 && session.IsConnected(); ++i) {
    const bool ok = session.ReadReply(reply);
    // A failed read alone does not stop the loop: after a time-out, input may remain to be read.
    if (!ok && socket->Ended()) break;
  }
  return 0;
}
