#include "library/BackgroundTransfers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "ftp/ChannelLock.h"
#include "library/Frame.h"

namespace ftpbridge {

using nsFTP::CTransferChannel;
using nsFTP::FTPClientCS;

namespace {

constexpr std::uint16_t kDownloadRunning = 1;
constexpr std::uint16_t kUploadRunning = 3;
constexpr std::uint16_t kSucceeded = 4;
constexpr std::uint16_t kFailed = 5;

// The next identifier to hand out; read and changed only under the lock.
std::int32_t NextId = 1;

std::atomic<void (*)(int)> StepHook{nullptr};

// Moves a poll's step counter on, and lets a test's hook fail the poll there.
void Mark(int& step, int value) {
  step = value;
  if (auto* hook = StepHook.load()) hook(value);
}

// Takes the next identifier that no session lists. Lock held.
std::int32_t TakeChannelId() {
  const auto& listed = FTPClientCS::Instance().ListedIds;
  for (;;) {
    const std::int32_t candidate = NextId;
    NextId = candidate == INT32_MAX ? 1 : candidate + 1;
    if (!listed.contains(candidate)) return candidate;
  }
}

bool HasEnded(std::uint16_t status) {
  return status == 2 || status == kSucceeded || status == kFailed;
}

// Once the status has moved to an ended value, only the closing of the local
// file and the final store remain for the thread, so this wait is short.
void WaitForFinalStore(const CTransferChannel& channel) {
  for (int round = 0; !channel.Done.load(std::memory_order_acquire); ++round) {
    if (round < 100) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// Ends a thread procedure: the status first, then Done, and nothing after.
void Finish(CTransferChannel& channel, bool succeeded) {
  channel.Progress.Status.store(succeeded ? kSucceeded : kFailed);
  channel.Done.store(true, std::memory_order_release);
}

// Lists a logged-on channel and starts its thread.
bool ListAndStart(nsFTP::CFTPClient& session,
                  std::unique_ptr<CTransferChannel> channel,
                  void (*procedure)(CTransferChannel&), std::int32_t& id) {
  CTransferChannel* const record = channel.get();
  // Given back when the thread cannot be made; destroyed (with its worker's
  // goodbye) only after the lock is released.
  std::unique_ptr<CTransferChannel> unlisted;
  {
    nsFTP::Guard guard;
    auto& listed = FTPClientCS::Instance().ListedIds;
    session.Channels.reserve(session.Channels.size() + 1);
    const std::int32_t new_id = TakeChannelId();
    listed.insert(new_id);
    record->ThreadId = new_id;
    session.Channels.push_back(std::move(channel));
    auto take_back = [&] {
      unlisted = std::move(session.Channels.back());
      session.Channels.pop_back();
      listed.erase(new_id);
    };
    try {
      record->Thread = std::thread([procedure, record] { procedure(*record); });
    } catch (const std::system_error&) {
      take_back();
      return false;
    } catch (...) {
      take_back();
      throw;
    }
    id = new_id;
  }
  return true;
}

// Makes the record and its worker session and logs the worker on, on the
// calling thread. Null when the logon fails.
std::unique_ptr<CTransferChannel> LoggedOnChannel(
    nsFTP::CFTPClient& session, const std::string& remote,
    const std::string& local, const nsFTP::CTransferType& type, bool passive,
    std::uint16_t status) {
  auto channel = std::make_unique<CTransferChannel>();
  auto worker = MakeSession(static_cast<std::uint32_t>(session.BufferSize()));
  if (!worker->Login(session.LogonSettings())) return nullptr;
  channel->Worker = std::move(worker);
  channel->RemoteFile = remote;
  channel->LocalFile = local;
  channel->TransferType = type;
  channel->Passive = passive;
  channel->Progress.Status.store(status);
  return channel;
}

}  // namespace

bool StartDownloadChannel(nsFTP::CFTPClient& session, const std::string& remote,
                          const std::string& local,
                          const nsFTP::CTransferType& type, bool passive,
                          std::int32_t& id) {
  auto channel = LoggedOnChannel(session, remote, local, type, passive,
                                 kDownloadRunning);
  if (!channel) return false;
  return ListAndStart(session, std::move(channel), &DownloadChannelThread, id);
}

bool StartUploadChannel(nsFTP::CFTPClient& session, const std::string& remote,
                        const std::string& local, bool unique_name,
                        const nsFTP::CTransferType& type, bool passive,
                        std::int32_t& id) {
  auto channel = LoggedOnChannel(session, remote, local, type, passive,
                                 kUploadRunning);
  if (!channel) return false;
  channel->UniqueName = unique_name;
  return ListAndStart(session, std::move(channel), &UploadChannelThread, id);
}

void DownloadChannelThread(CTransferChannel& channel) {
  bool succeeded = false;
  try {
    succeeded = channel.Worker->DownloadToFile(channel, channel.RemoteFile,
                                               channel.LocalFile,
                                               channel.TransferType, channel.Passive);
  } catch (...) {
    succeeded = false;
  }
  Finish(channel, succeeded);
}

void UploadChannelThread(CTransferChannel& channel) {
  bool succeeded = false;
  try {
    succeeded = channel.Worker->UploadFromFile(
        channel, channel.LocalFile, channel.RemoteFile, channel.UniqueName,
        channel.TransferType, channel.Passive);
  } catch (...) {
    succeeded = false;
  }
  Finish(channel, succeeded);
}

// step marks of the "getBytes %d" log entry: 4 past the pointer check, 5 lock
// taken, 6 searched, 8 found, 9 and 10 counts written, 11 status known; then
// 12 when nothing is removed, or 12 removed, 13 worker and 14 record
// destroyed, 15 done.
std::int32_t GetChannelProgress(nsFTP::CFTPClient& session, std::int32_t id,
                                std::int64_t* transferred,
                                std::int64_t* remaining, int& step) {
  if (transferred == nullptr) return -1;
  Mark(step, 4);
  auto report = [&](const CTransferChannel& channel, std::uint16_t status) {
    const std::int64_t count = channel.Progress.ByteCount.load();
    *transferred = count;
    Mark(step, 9);
    if (remaining != nullptr) *remaining = channel.TotalSize.load() - count;
    Mark(step, 10);
    return static_cast<std::int32_t>(status);
  };

  std::unique_ptr<CTransferChannel> collected;
  {
    nsFTP::Guard guard;
    Mark(step, 5);
    auto& channels = session.Channels;
    const auto found = std::find_if(
        channels.begin(), channels.end(),
        [id](const std::unique_ptr<CTransferChannel>& c) { return c->ThreadId == id; });
    Mark(step, 6);
    if (found == channels.end()) return -1;
    Mark(step, 8);
    const std::uint16_t status = (*found)->Progress.Status.load();
    if (!HasEnded(status)) {
      const std::int32_t result = report(**found, status);
      Mark(step, 11);
      Mark(step, 12);
      return result;
    }
    collected = std::move(*found);
    channels.erase(found);
    FTPClientCS::Instance().ListedIds.erase(id);
  }

  // The record is ours now; its thread may still be closing the local file.
  WaitForFinalStore(*collected);
  const std::int32_t result = report(*collected, collected->Progress.Status.load());
  Mark(step, 11);
  Mark(step, 12);
  if (collected->Thread.joinable()) collected->Thread.join();
  collected->Worker.reset();
  Mark(step, 13);
  collected.reset();
  Mark(step, 14);
  Mark(step, 15);
  return result;
}

std::int32_t RequestChannelStop(nsFTP::CFTPClient& session, std::int32_t id) {
  nsFTP::Guard guard;
  for (const auto& channel : session.Channels) {
    if (channel->ThreadId == id) {
      channel->Stop.store(true);
      return 0;
    }
  }
  return -1;
}

void SetPollStepHook(void (*hook)(int step)) { StepHook.store(hook); }

void SetNextChannelId(std::int32_t next) {
  nsFTP::Guard guard;
  NextId = next < 1 ? 1 : next;
}

}  // namespace ftpbridge
