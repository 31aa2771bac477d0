/*
 * Destroying a channel blocks until its thread, if still joinable, has ended.
 */
#include "ftp/TransferChannel.h"

#include "ftp/FTPClient.h"

namespace nsFTP {

CTransferChannel::CTransferChannel() = default;
CTransferChannel::~CTransferChannel() {
  if (Thread.joinable()) Thread.join();
}

}  // namespace nsFTP
