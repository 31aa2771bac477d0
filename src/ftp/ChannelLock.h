#ifndef FTPBRIDGE_FTP_CHANNELLOCK_H_
#define FTPBRIDGE_FTP_CHANNELLOCK_H_

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace nsFTP {

// The one process-wide lock over the channel lists of all sessions. Made on
// first use (thread-safely) and never destroyed, so that threads still
// running while the process exits never meet a destroyed lock.
class FTPClientCS {
 public:
  static FTPClientCS& Instance();
  virtual ~FTPClientCS() = default;

  void Enter() { Mutex.lock(); }
  void Leave() { Mutex.unlock(); }

  // Identifiers of the channels listed in any session; used only with the
  // lock held.
  std::unordered_set<std::int32_t> ListedIds;

 private:
  FTPClientCS() = default;
  std::mutex Mutex;
};

// Scoped hold of the process-wide lock.
class Guard {
 public:
  Guard() : Lock(FTPClientCS::Instance()) { Lock.Enter(); }
  virtual ~Guard() { Lock.Leave(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  FTPClientCS& Lock;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_CHANNELLOCK_H_
