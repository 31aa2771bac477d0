/*
 * Keeps track of background transfers on one session. A start records the channel and the caller's
 * tag in Running; WaitForEnd takes the slot out again and returns how it ended. Polling a channel
 * that has ended uses up its end, so ends that Refresh comes across are parked in Ended and handed
 * out first by the next wait. The session must outlive this object, whose destructor still uses
 * it.
 */
#include "MirrorSlots.h"

#include <algorithm>
#include <limits>

#include "Connection.h"

namespace cli::mirror {

namespace {

bool IsRunning(std::int32_t status) {
  return status == FTPBRIDGE_STATUS_DOWNLOADING || status == FTPBRIDGE_STATUS_UPLOADING;
}

}  // namespace

// At least one slot, or HasRoom would never be true. Both settings made below belong to the
// session and are not put back by the destructor.
TransferSlots::TransferSlots(ftpbridge_handle session, int capacity)
    : Session(session), Capacity(static_cast<std::size_t>(capacity < 1 ? 1 : capacity)) {
  SetResume(Session, 0);
  // The session's pool runs at most that many at once, each on a worker
  // that stays logged on for the next file.
  SetMaxConnections(Session, static_cast<std::int32_t>(std::min<std::size_t>(Capacity, 64)));
}

TransferSlots::~TransferSlots() {
  // Channels left running (a failure thrown past the caller) are stopped and
  // collected, so that none outlives the run unseen.
  StopAll();
  while (!Running.empty() || !Ended.empty()) WaitForEnd(std::chrono::milliseconds(100));
}

bool TransferSlots::Started(bool ok, std::size_t tag, std::int32_t channel, std::string* reason) {
  if (!ok) {
    if (reason != nullptr) *reason = LastErrorOf(Session);
    return false;
  }
  Running.push_back({channel, tag, 0});
  return true;
}

// Does not check HasRoom itself; that is up to the caller. The remote path comes first here, the
// local one in StartUpload.
bool TransferSlots::StartDownload(std::size_t tag, const std::string& remote,
                                  const std::string& local, std::string* reason) {
  std::int32_t channel = 0;
  const bool ok = DownloadFile(Session, remote.c_str(), local.c_str(), &channel);
  return Started(ok, tag, channel, reason);
}

bool TransferSlots::StartUpload(std::size_t tag, const std::string& local,
                                const std::string& remote, std::string* reason) {
  std::int32_t channel = 0;
  const bool ok = UploadFile(Session, local.c_str(), remote.c_str(), &channel);
  return Started(ok, tag, channel, reason);
}

TransferEnd TransferSlots::Collect(std::size_t i, std::int32_t status, std::int64_t done) {
  // A copy, because the erase below ends the slot's life.
  const Slot slot = Running[i];
  TransferEnd end;
  end.Tag = slot.Tag;
  end.Status = status;
  // With a negative status the poll's count is not used; the last one Refresh stored is reported
  // instead.
  end.Done = status < 0 ? slot.Done : done;
  if (status != FTPBRIDGE_STATUS_SUCCEEDED) {
    end.Reason = status < 0 ? "the library lost track of the transfer" : LastErrorOf(Session);
  }
  Running.erase(Running.begin() + static_cast<std::ptrdiff_t>(i));
  return end;
}

void TransferSlots::Refresh() {
  // No step forward after a collected slot: Collect erases it and the next one moves to i. If slot
  // 1 of three ended, the old slot 2 is looked at next, again as 1.
  for (std::size_t i = 0; i < Running.size();) {
    std::int64_t done = 0, remaining = 0;
    const std::int32_t status = getBytes64(Session, &done, &remaining, Running[i].Channel);
    if (IsRunning(status)) {
      Running[i++].Done = done;
    } else {
      // The poll collected it: its end waits for the next WaitForEnd.
      Ended.push_back(Collect(i, status, done));
    }
  }
}

std::optional<TransferEnd> TransferSlots::WaitForEnd(std::chrono::milliseconds timeout) {
  if (!Ended.empty()) {
    TransferEnd end = std::move(Ended.front());
    Ended.pop_front();
    return end;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Running.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const auto wait =
        std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<std::int32_t>::max());
    // Wakes the moment a channel ends: no polling.
    const std::int32_t ended = waitAnyChannel(Session, static_cast<std::int32_t>(wait));
    if (ended <= 0) break;
    // The wait is on the session, not on our list, so the channel may be none of ours. It is then
    // polled and dropped, and the wait goes on for the time left.
    const auto slot = std::find_if(Running.begin(), Running.end(),
                                   [&](const Slot& s) { return s.Channel == ended; });
    std::int64_t done = 0, remaining = 0;
    const std::int32_t status = getBytes64(Session, &done, &remaining, ended);
    if (slot != Running.end()) {
      return Collect(static_cast<std::size_t>(slot - Running.begin()), status, done);
    }
  }
  // The one place where running counts advance: RunningBytes does not see new progress while waits
  // keep returning ends.
  Refresh();
  if (Ended.empty()) return std::nullopt;
  TransferEnd end = std::move(Ended.front());
  Ended.pop_front();
  return end;
}

std::int64_t TransferSlots::RunningBytes() const {
  std::int64_t total = 0;
  for (const Slot& slot : Running) total += slot.Done;
  return total;
}

// Running is left as it is; slots go only as their ends are collected.
void TransferSlots::StopAll() {
  for (const Slot& slot : Running) stopChannel(Session, slot.Channel);
}

}  // namespace cli::mirror
