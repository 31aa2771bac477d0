#ifndef FTPBRIDGE_LIBRARY_CHANNELLOCK_H_
#define FTPBRIDGE_LIBRARY_CHANNELLOCK_H_

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace ftpbridge {

// The one process-wide lock over the channel lists of all sessions and the
// identifiers they use. Made on first use (thread-safely) and never
// destroyed, so that threads still running while the process exits never
// meet a destroyed lock.
class ChannelLock {
 public:
  static ChannelLock& Instance();

  void Enter() { Mutex.lock(); }
  void Leave() { Mutex.unlock(); }

  // Identifiers of the channels listed in any session; used only with the
  // lock held.
  std::unordered_set<std::int32_t> ListedIds;

 private:
  ChannelLock() = default;
  std::mutex Mutex;
};

// Scoped hold of the process-wide channel lock.
class ChannelGuard {
 public:
  ChannelGuard() : Lock(ChannelLock::Instance()) { Lock.Enter(); }
  ~ChannelGuard() { Lock.Leave(); }
  ChannelGuard(const ChannelGuard&) = delete;
  ChannelGuard& operator=(const ChannelGuard&) = delete;

 private:
  ChannelLock& Lock;
};

}  // namespace ftpbridge

#endif  // FTPBRIDGE_LIBRARY_CHANNELLOCK_H_
