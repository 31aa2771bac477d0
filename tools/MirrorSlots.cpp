#include "MirrorSlots.h"

#include <thread>

#include "Connection.h"

namespace cli::mirror {

namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(3);

bool IsRunning(std::int32_t status) {
  return status == FTPBRIDGE_STATUS_DOWNLOADING || status == FTPBRIDGE_STATUS_UPLOADING;
}

}  // namespace

TransferSlots::TransferSlots(ftpbridge_handle session, int capacity)
    : Session(session), Capacity(static_cast<std::size_t>(capacity < 1 ? 1 : capacity)) {
  SetResume(Session, 0);
}

TransferSlots::~TransferSlots() {
  // Channels left running (a failure thrown past the caller) are stopped and
  // collected, so that none outlives the run unseen.
  StopAll();
  while (!Running.empty()) WaitForEnd(std::chrono::milliseconds(100));
}

bool TransferSlots::Started(bool ok, std::size_t tag, std::int32_t channel, std::string* reason) {
  if (!ok) {
    if (reason != nullptr) *reason = LastErrorOf(Session);
    return false;
  }
  Running.push_back({channel, tag, 0});
  return true;
}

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

std::optional<TransferEnd> TransferSlots::PollOnce() {
  for (std::size_t n = 0; n < Running.size(); ++n) {
    const std::size_t i = (NextLook + n) % Running.size();
    Slot& slot = Running[i];
    std::int64_t done = 0, remaining = 0;
    const std::int32_t status = getBytes64(Session, &done, &remaining, slot.Channel);
    if (IsRunning(status)) {
      slot.Done = done;
      continue;
    }
    TransferEnd end;
    end.Tag = slot.Tag;
    end.Status = status;
    end.Done = status < 0 ? slot.Done : done;
    if (status != FTPBRIDGE_STATUS_SUCCEEDED) {
      end.Reason = status < 0 ? "the library lost track of the transfer" : LastErrorOf(Session);
    }
    Running.erase(Running.begin() + static_cast<std::ptrdiff_t>(i));
    NextLook = Running.empty() ? 0 : i % Running.size();
    return end;
  }
  return std::nullopt;
}

std::optional<TransferEnd> TransferSlots::WaitForEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Running.empty()) {
    if (auto end = PollOnce()) return end;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollEvery);
  }
  return std::nullopt;
}

std::int64_t TransferSlots::RunningBytes() const {
  std::int64_t total = 0;
  for (const Slot& slot : Running) total += slot.Done;
  return total;
}

void TransferSlots::StopAll() {
  for (const Slot& slot : Running) stopChannel(Session, slot.Channel);
}

}  // namespace cli::mirror
