// A test's view into the block loops: called for every block carved out of
// a bulk, before the block's stop check, so a test can ask for a stop (or
// change a local file) at an exact block. Null (the default) costs one load
// per bulk.
#ifndef FTPBRIDGE_FTP_BLOCKHOOK_H_
#define FTPBRIDGE_FTP_BLOCKHOOK_H_

#include <cstddef>

namespace nsFTP {

struct CTransferChannel;

struct BlockPosition {
  std::size_t Index;       // blocks of this data command before this one
  std::size_t InBulk;      // blocks of this bulk before this one
  std::size_t BulkBlocks;  // blocks in this bulk
  std::size_t Length;      // bytes of this block
};

using BlockHook = void (*)(CTransferChannel& record, const BlockPosition& at);
void SetBlockHook(BlockHook hook);

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_BLOCKHOOK_H_
