/*
 * Replaces the error entry for Guarded and builds engine sessions, including those of the
 * background workers.
 */
#include "library/Frame.h"

#include <chrono>
#include <mutex>

#include "port/port.h"

namespace ftpbridge {

void WriteErrorLog(const std::string& entry) {
  // Never deleted, so a thread that logs while the process exits still finds a live mutex.
  static std::mutex* const log_mutex = new std::mutex();
  std::lock_guard<std::mutex> hold(*log_mutex);
  port::ReplaceFileContent("ftp_err", entry.data(), entry.size());
}

std::unique_ptr<nsFTP::CFTPClient> MakeSession(std::uint32_t buffer_size) {
  return std::make_unique<nsFTP::CFTPClient>(std::make_unique<nsSocket::CBlockingSocket>(),
                                             std::chrono::seconds(kTimeoutSeconds), buffer_size);
}

}  // namespace ftpbridge
