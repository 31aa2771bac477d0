// The two block loops of the data path. Beneath them data moves a bulk at a
// time: one receive takes whatever has arrived (up to the bulk), one file
// read fills the bulk for sending. Out of each bulk the loops carve blocks of
// at most the block size and treat every block as the block loop always
// has: its own stop check, its own OnBlockReceived or OnBlockSent, counts
// that add up. An endpoint that takes bulks (a local file) gets the accepted
// blocks of a bulk in one call; any other endpoint gets them block by block.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ftp/BlockHook.h"
#include "ftp/FTPClient.h"

namespace nsFTP {

namespace {

std::atomic<BlockHook> Hook{nullptr};

std::size_t BlocksIn(std::size_t bytes, std::size_t block) { return (bytes + block - 1) / block; }

}  // namespace

void SetBlockHook(BlockHook hook) { Hook.store(hook); }

std::size_t CFTPClient::BulkSize() const {
  const std::size_t block = TransferBuffer.size();
  if (block >= kBulkBytes) return block;
  return kBulkBytes / block * block;
}

CFTPClient::DataEnd CFTPClient::ReceiveData(CTransferChannel& record,
                                            ITransferNotification& endpoint,
                                            nsSocket::IBlockingSocket& data) {
  for (CNotification* o : ObserverSet.PartnerSet()) o->OnDataReceiveStarted();
  const std::size_t block = TransferBuffer.size();
  const std::size_t capacity = BulkSize();
  char* const bulk = Bulk.Reserve(capacity);
  const bool whole = endpoint.HandlesBulk();
  const BlockHook hook = Hook.load();
  std::int64_t total = 0;
  std::size_t blocks = 0;
  int idle = 0;
  try {
    for (;;) {
      const int outcome = data.Receive(bulk, static_cast<int>(capacity), TimeoutLimit);
      if (outcome == 0) break;
      if (outcome < 0) {
        if (record.Stop.load()) return DataEnd::Stopped;
        if (++idle >= kIdleTimeouts) {
          // A server that neither sends nor closes must not hang us forever.
          ReportError("Receive timeout error", kSource, kLineReceiveData, FailureKind::TimedOut);
          data.Cleanup();
          return DataEnd::Failed;
        }
        continue;
      }
      idle = 0;
      const std::size_t arrived = static_cast<std::size_t>(outcome);
      // The count is the restart point plus every block: it must stay
      // representable, never wrap.
      if (record.Progress.ByteCount.load() >
          std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(arrived)) {
        ReportError("Byte count out of range", kSource, kLineReceiveData);
        data.Cleanup();
        return DataEnd::Failed;
      }
      const std::size_t in_bulk = BlocksIn(arrived, block);
      std::size_t accepted = 0;
      bool stopped = false;
      for (std::size_t i = 0; i < in_bulk; ++i) {
        const std::size_t length = std::min(block, arrived - accepted);
        if (hook != nullptr) hook(record, BlockPosition{blocks, i, in_bulk, length});
        if (record.Stop.load()) {
          stopped = true;
          break;
        }
        const auto count = static_cast<std::int32_t>(length);
        ++blocks;
        total += count;
        // With a bulk endpoint the bytes stay in the bulk (the observer only
        // counts them); any other endpoint gets each block in the buffer.
        if (!whole) std::memcpy(TransferBuffer.data(), bulk + accepted, length);
        record.Progress.OnBlockReceived(TransferBuffer, count);
        if (!whole) endpoint.AcceptBlock(TransferBuffer, count);
        accepted += length;
        if (!whole && !endpoint.TakesMore()) break;
      }
      if (whole && accepted > 0) endpoint.AcceptBulk(bulk, accepted);
      if (!endpoint.TakesMore()) return DataEnd::Refused;
      // What was counted is what the endpoint got; the rest of the bulk is
      // dropped with the connection.
      if (stopped) return DataEnd::Stopped;
    }
  } catch (const nsSocket::CBlockingSocketException& e) {
    ReportError(e, kSource, kLineReceiveData);
    data.Cleanup();
    return DataEnd::Failed;
  }
  for (CNotification* o : ObserverSet.PartnerSet()) o->OnDataReceiveEnded(total);
  return DataEnd::Complete;
}

// A bulk goes out in pieces of whole blocks (kSendPiece, at least one
// block); the stop checks of a piece's blocks come just before it is sent,
// and a piece waits for room in slices that watch the stop flag, so that a
// stop is seen within one piece, also while a reader that stopped reading
// holds the connection. A stop seen at a block sends the blocks of the piece
// before it (each counted) and nothing from it on: the count is every byte
// handed to the connection.
CFTPClient::DataEnd CFTPClient::SendData(CTransferChannel& record, ITransferNotification& endpoint,
                                         nsSocket::IBlockingSocket& data) {
  if (!endpoint.HandlesBulk()) return SendBlocks(record, endpoint, data);
  const std::size_t block = TransferBuffer.size();
  const std::size_t capacity = BulkSize();
  const std::size_t piece_blocks = std::max<std::size_t>(1, kSendPiece / block);
  char* const bulk = Bulk.Reserve(capacity);
  const BlockHook hook = Hook.load();
  std::size_t blocks = 0;
  try {
    for (;;) {
      const std::size_t filled = std::min(endpoint.SupplyBulk(bulk, capacity), capacity);
      if (filled == 0) break;
      const std::size_t in_bulk = BlocksIn(filled, block);
      for (std::size_t first = 0; first < in_bulk;) {
        const std::size_t last = std::min(first + piece_blocks, in_bulk);
        std::size_t reported = first;
        bool stopped = false;
        for (std::size_t i = first; i < last; ++i) {
          if (hook != nullptr) {
            hook(record,
                 BlockPosition{blocks + i, i, in_bulk, std::min(block, filled - i * block)});
          }
          if (record.Stop.load()) {
            stopped = true;
            break;
          }
          ++reported;
        }
        if (reported > first) {
          if (!WaitForRoom(record, data)) {
            return record.Stop.load() ? DataEnd::Stopped : DataEnd::Failed;
          }
          const std::size_t start = first * block;
          const std::size_t end = std::min(reported * block, filled);
          data.Send(bulk + start, static_cast<int>(end - start), TimeoutLimit);
          for (std::size_t i = first; i < reported; ++i) {
            const std::size_t length = std::min(block, filled - i * block);
            record.Progress.OnBlockSent(TransferBuffer, static_cast<std::int32_t>(length));
          }
        }
        if (stopped) return DataEnd::Stopped;
        first = last;
      }
      blocks += in_bulk;
    }
  } catch (const nsSocket::CBlockingSocketException& e) {
    ReportError(e, kSource, kLineSendData);
    data.Cleanup();
    return DataEnd::Failed;
  }
  return DataEnd::Complete;
}

// Waits, up to the time-out, until the data socket can take bytes, looking
// at the stop flag every few milliseconds. False on a stop (nothing more is
// sent) or when the time-out passed (reported; the loop fails).
bool CFTPClient::WaitForRoom(CTransferChannel& record, nsSocket::IBlockingSocket& data) {
  if (data.WaitWritable(nsSocket::Milliseconds(0))) return true;
  constexpr int kSliceMs = 50;
  for (std::int64_t waited = 0; waited < std::int64_t{TimeoutLimit.count()}; waited += kSliceMs) {
    if (record.Stop.load()) return false;
    if (data.WaitWritable(nsSocket::Milliseconds(kSliceMs))) return true;
  }
  if (record.Stop.load()) return false;
  ReportError("Send timeout error", kSource, kLineSendData, FailureKind::TimedOut);
  data.Cleanup();
  return false;
}

// The block loop for an endpoint without bulks: one block supplied,
// stop-checked, sent and reported at a time.
CFTPClient::DataEnd CFTPClient::SendBlocks(CTransferChannel& record,
                                           ITransferNotification& endpoint,
                                           nsSocket::IBlockingSocket& data) {
  try {
    std::size_t count = 0;
    endpoint.SupplyBlock(TransferBuffer, count);
    while (count != 0) {
      if (record.Stop.load()) return DataEnd::Stopped;
      const int length = static_cast<int>(std::min(count, TransferBuffer.size()));
      const int sent = data.Send(TransferBuffer.data(), length, TimeoutLimit);
      record.Progress.OnBlockSent(TransferBuffer, sent);
      count = 0;
      endpoint.SupplyBlock(TransferBuffer, count);
    }
  } catch (const nsSocket::CBlockingSocketException& e) {
    ReportError(e, kSource, kLineSendData);
    data.Cleanup();
    return DataEnd::Failed;
  }
  return DataEnd::Complete;
}

}  // namespace nsFTP
