#ifndef FTPBRIDGE_FTP_TRANSFERCHANNEL_H_
#define FTPBRIDGE_FTP_TRANSFERCHANNEL_H_

#include <atomic>
#include <cstdint>

#include "ftp/DataTransferNotification.h"

namespace nsFTP {

// The record that accompanies one transfer through the data path: what it
// has moved, how much there is, and the request to stop. Another thread may
// read the figures and set Stop while the transfer runs.
struct CTransferChannel {
  CTransferChannel() = default;
  CTransferChannel(const CTransferChannel&) = delete;
  CTransferChannel& operator=(const CTransferChannel&) = delete;

  CFtpDataTransferNotification Progress;
  std::atomic<std::int64_t> TotalSize{0};
  // Stop request; read once per data block.
  std::atomic<bool> Stop{false};
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_TRANSFERCHANNEL_H_
