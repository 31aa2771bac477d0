#ifndef FTPBRIDGE_FTP_DATATRANSFERNOTIFICATION_H_
#define FTPBRIDGE_FTP_DATATRANSFERNOTIFICATION_H_

#include <atomic>
#include <cstdint>

#include "ftp/Notification.h"

namespace nsFTP {

// Progress observer of one transfer: turns the block and file events into a
// status and a byte count that another thread polls.
//   0 nothing begun, 1 download running, 2 download data ended,
//   3 upload running, 4 upload data ended or transfer succeeded, 5 failed.
class CFtpDataTransferNotification : public CNotification {
 public:
  CFtpDataTransferNotification() = default;
  ~CFtpDataTransferNotification() = default;

  void OnBlockReceived(const std::vector<char>&, std::int32_t count) override {
    ByteCount.fetch_add(count, std::memory_order_relaxed);
  }
  void OnBlockSent(const std::vector<char>&, std::int32_t count) override {
    ByteCount.fetch_add(count, std::memory_order_relaxed);
  }
  void OnDownloadStarting(const std::string&, const std::string&, std::int64_t) override {
    Status.store(1);
  }
  void OnUploadStarting(const std::string&, const std::string&, std::int64_t) override {
    Status.store(3);
  }
  void OnDownloadFinished(const std::string&, const std::string&, std::int64_t) override {
    Status.store(2);
  }
  void OnUploadFinished(const std::string&, const std::string&, std::int64_t) override {
    Status.store(4);
  }

  std::atomic<std::uint16_t> Status{0};
  std::atomic<std::int64_t> ByteCount{0};
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_DATATRANSFERNOTIFICATION_H_
