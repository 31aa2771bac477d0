#ifndef FTPBRIDGE_FTP_TRANSFERCHANNEL_H_
#define FTPBRIDGE_FTP_TRANSFERCHANNEL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "ftp/DataTransferNotification.h"
#include "ftp/TransferType.h"

namespace nsFTP {

class CFTPClient;

// The record that accompanies one transfer through the data path. For a
// background transfer it also owns the worker session that carries it out.
struct CTransferChannel {
  CTransferChannel();
  ~CTransferChannel();
  CTransferChannel(const CTransferChannel&) = delete;
  CTransferChannel& operator=(const CTransferChannel&) = delete;

  // The channel's identifier as the host sees it (0 until listed).
  std::int32_t ThreadId = 0;
  std::unique_ptr<CFTPClient> Worker;
  CFtpDataTransferNotification Progress;
  std::string LocalFile;
  std::string RemoteFile;
  std::atomic<std::int64_t> TotalSize{0};
  CTransferType TransferType{CTransferType::Image, CTransferType::NonPrint};
  bool UniqueName = false;
  bool Passive = false;
  // Stop request; set by another thread, read once per data block.
  std::atomic<bool> Stop{false};
  // Set by the worker thread as its very last touch of the record, after its
  // final status store: from then on the record may be destroyed.
  std::atomic<bool> Done{false};
  // The worker thread of a background transfer; joined when the record is
  // destroyed, which happens only once Done is set.
  std::thread Thread;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_TRANSFERCHANNEL_H_
