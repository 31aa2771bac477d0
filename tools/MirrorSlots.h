// Several background transfers of one session at once: starting them, and
// waiting for whichever ends first. The session's pool bounds how many run
// (SetMaxConnections) and keeps its workers logged on from one file to the
// next; an end is noticed the moment it happens (waitAnyChannel).
#ifndef FTPBRIDGE_TOOLS_MIRRORSLOTS_H_
#define FTPBRIDGE_TOOLS_MIRRORSLOTS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ftpbridge.h"

namespace cli::mirror {

struct TransferEnd {
  std::size_t Tag = 0;  // what the caller started it with
  std::int32_t Status = FTPBRIDGE_STATUS_UNKNOWN;
  std::int64_t Done = 0;
  std::string Reason;  // the library's, when it failed
};

class TransferSlots {
 public:
  TransferSlots(ftpbridge_handle session, int capacity);
  ~TransferSlots();
  TransferSlots(const TransferSlots&) = delete;
  TransferSlots& operator=(const TransferSlots&) = delete;

  bool HasRoom() const { return Running.size() < Capacity; }
  bool Idle() const { return Running.empty() && Ended.empty(); }

  // Starts a transfer (overwriting, never resuming); false with the
  // library's reason in *reason when it did not start.
  bool StartDownload(std::size_t tag, const std::string& remote, const std::string& local,
                     std::string* reason);
  bool StartUpload(std::size_t tag, const std::string& local, const std::string& remote,
                   std::string* reason);

  // The next transfer to end, waiting up to timeout; nullopt when none ended
  // in that time (or none runs).
  std::optional<TransferEnd> WaitForEnd(std::chrono::milliseconds timeout);

  // Bytes the running transfers have moved, as last seen.
  std::int64_t RunningBytes() const;

  // Asks every running transfer to stop (their ends still come through
  // WaitForEnd).
  void StopAll();

 private:
  struct Slot {
    std::int32_t Channel = 0;
    std::size_t Tag = 0;
    std::int64_t Done = 0;
  };
  bool Started(bool ok, std::size_t tag, std::int32_t channel, std::string* reason);
  // Forgets the i-th running transfer, which ended with status.
  TransferEnd Collect(std::size_t i, std::int32_t status, std::int64_t done);
  // Fresh counts of the running transfers; those that ended meanwhile are
  // collected into Ended.
  void Refresh();

  ftpbridge_handle Session;
  std::size_t Capacity;
  std::vector<Slot> Running;
  std::deque<TransferEnd> Ended;
};

}  // namespace cli::mirror

#endif  // FTPBRIDGE_TOOLS_MIRRORSLOTS_H_
