// Construction, destruction and settings of a session.
#include <thread>

#include "ftp/ChannelLock.h"
#include "ftp/FTPClient.h"

namespace nsFTP {

CFTPClient::CFTPClient(std::unique_ptr<nsSocket::IBlockingSocket> control_socket,
                       std::int32_t timeout_seconds, std::uint32_t buffer_size,
                       std::int32_t receive_pause_ms)
    : TimeoutSeconds(timeout_seconds),
      ReceivePause(receive_pause_ms),
      TransferBuffer(buffer_size < 2 ? 2 : buffer_size, 0),
      Control(std::move(control_socket)) {}

CFTPClient::~CFTPClient() {
  try {
    if (IsConnected()) Logout();
  } catch (...) {
  }
  DisposeChannels();
  Control->Cleanup();
}

bool CFTPClient::SetBufferSize(std::int64_t bytes) {
  if (bytes < static_cast<std::int64_t>(kMinBufferSize) ||
      bytes > static_cast<std::int64_t>(kMaxBufferSize)) {
    return false;
  }
  TransferBuffer.assign(static_cast<std::size_t>(bytes), 0);
  return true;
}

// Takes the channel list out under the lock, asks every channel to stop and
// waits for each worker thread's last touch of its record before destroying
// it. Every wait of a worker is bounded by its time-out, so this ends.
void CFTPClient::DisposeChannels() {
  std::vector<std::unique_ptr<CTransferChannel>> channels;
  {
    Guard guard;
    channels.swap(Channels);
    for (auto& channel : channels) {
      FTPClientCS::Instance().ListedIds.erase(channel->ThreadId);
    }
  }
  for (auto& channel : channels) channel->Stop.store(true);
  for (auto& channel : channels) {
    while (!channel->Done.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  channels.clear();
}

}  // namespace nsFTP
