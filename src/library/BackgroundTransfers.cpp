#include "library/BackgroundTransfers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "library/BackgroundTransfersTestHooks.h"
#include "library/ChannelLock.h"
#include "library/Frame.h"
#include "port/port.h"

namespace ftpbridge {

namespace {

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
  const auto& listed = ChannelLock::Instance().ListedIds;
  for (;;) {
    const std::int32_t candidate = NextId;
    NextId = candidate == INT32_MAX ? 1 : candidate + 1;
    if (!listed.contains(candidate)) return candidate;
  }
}

// The thread's whole life: one way in, one way out, where the platform may
// hold the library's code loaded for the thread (see port::HoldLibraryCode).
void ThreadMain(Channel* channel, port::CodeHold hold) {
  RunChannel(*channel);
  port::EndThreadReleasingCode(hold);
}

// Lists a logged-on channel and starts its thread.
bool ListAndStart(ftpbridge_session& session, std::unique_ptr<Channel> channel, std::int32_t& id) {
  Channel* const record = channel.get();
  // Given back when the thread cannot be made; destroyed (with its worker's
  // goodbye) only after the lock is released.
  std::unique_ptr<Channel> unlisted;
  {
    ChannelGuard guard;
    auto& listed = ChannelLock::Instance().ListedIds;
    session.Channels.reserve(session.Channels.size() + 1);
    const std::int32_t new_id = TakeChannelId();
    listed.insert(new_id);
    record->Id = new_id;
    session.Channels.push_back(std::move(channel));
    auto take_back = [&] {
      unlisted = std::move(session.Channels.back());
      session.Channels.pop_back();
      listed.erase(new_id);
    };
    // Taken before the thread exists, so the code stays while it runs.
    const port::CodeHold hold = port::HoldLibraryCode();
    try {
      record->Thread = std::thread(&ThreadMain, record, hold);
    } catch (const std::system_error&) {
      port::ReleaseLibraryCode(hold);
      take_back();
      return false;
    } catch (...) {
      port::ReleaseLibraryCode(hold);
      take_back();
      throw;
    }
    id = new_id;
  }
  return true;
}

// The settings a worker takes from its session when it is made.
void InheritSettings(nsFTP::CFTPClient& session, nsFTP::CFTPClient& worker) {
  worker.SetTimeout(session.Timeout());
  worker.SetResumes(session.Resumes());
  nsFTP::CDiagnostics& diagnostics = session.Diagnostics();
  worker.Diagnostics().SetTrace(diagnostics.TraceCallback(), diagnostics.TraceCallbackContext());
}

// The collecting poll tells the host why a transfer failed (getLastError).
void TellOutcome(nsFTP::CFTPClient& session, const Channel& channel, std::int32_t outcome) {
  if (outcome == FTPBRIDGE_STATUS_SUCCEEDED) session.Diagnostics().AdoptError(std::string());
  if (outcome == FTPBRIDGE_STATUS_FAILED) session.Diagnostics().AdoptError(channel.FailureReason);
}

// Makes the record and its worker session and logs the worker on, on the
// calling thread. Null when the logon fails.
std::unique_ptr<Channel> LoggedOnChannel(ftpbridge_session& session, const std::string& remote,
                                         const std::string& local, const nsFTP::CTransferType& type,
                                         bool passive, std::int32_t running) {
  auto channel = std::make_unique<Channel>();
  auto worker = MakeSession(static_cast<std::uint32_t>(session.Engine->BufferSize()));
  InheritSettings(*session.Engine, *worker);
  if (!worker->Login(session.Logon)) {
    session.Engine->Diagnostics().NoteFailure(worker->Diagnostics().Reason());
    return nullptr;
  }
  // What the worker tells of a failure is about its transfer alone.
  worker->Diagnostics().BeginCall();
  channel->Worker = std::move(worker);
  channel->RemoteFile = remote;
  channel->LocalFile = local;
  channel->TransferType = type;
  channel->Passive = passive;
  channel->RunningStatus = running;
  return channel;
}

}  // namespace

bool StartDownloadChannel(ftpbridge_session& session, const std::string& remote,
                          const std::string& local, const nsFTP::CTransferType& type, bool passive,
                          std::int32_t& id) {
  auto channel =
      LoggedOnChannel(session, remote, local, type, passive, FTPBRIDGE_STATUS_DOWNLOADING);
  if (!channel) return false;
  return ListAndStart(session, std::move(channel), id);
}

bool StartUploadChannel(ftpbridge_session& session, const std::string& remote,
                        const std::string& local, bool unique_name,
                        const nsFTP::CTransferType& type, bool passive, std::int32_t& id) {
  auto channel = LoggedOnChannel(session, remote, local, type, passive, FTPBRIDGE_STATUS_UPLOADING);
  if (!channel) return false;
  channel->UniqueName = unique_name;
  return ListAndStart(session, std::move(channel), id);
}

void RunChannel(Channel& channel) {
  bool succeeded = false;
  nsFTP::CFTPClient& worker = *channel.Worker;
  try {
    succeeded =
        channel.RunningStatus == FTPBRIDGE_STATUS_DOWNLOADING
            ? worker.DownloadToFile(channel.Transfer, channel.RemoteFile, channel.LocalFile,
                                    channel.TransferType, channel.Passive)
            : worker.UploadFromFile(channel.Transfer, channel.LocalFile, channel.RemoteFile,
                                    channel.UniqueName, channel.TransferType, channel.Passive);
  } catch (...) {
    succeeded = false;
  }
  // Taken before the goodbye, whose reply says nothing of the transfer.
  if (!succeeded) {
    channel.FailureReason =
        channel.Transfer.Stop.load() ? std::string("stopped") : worker.Diagnostics().Reason();
  }
  // The goodbye belongs to this thread: once the outcome is out, the poll
  // that collects it only joins a thread that is returning.
  // After a stop or a failure the transfer's final reply has had the one
  // wait the goodbyes get: QUIT is sent but its reply is not waited for.
  try {
    if (!succeeded || channel.Transfer.Stop.load()) {
      worker.SendCommand("QUIT");
    } else if (worker.IsConnected()) {
      worker.Logout();
    }
    worker.CloseControlConnection();
  } catch (...) {
  }
  channel.Outcome.store(succeeded ? FTPBRIDGE_STATUS_SUCCEEDED : FTPBRIDGE_STATUS_FAILED,
                        std::memory_order_release);
}

// step marks of the "getBytes %d" log entry: 4 past the pointer check, 5 lock
// taken, 6 searched, 8 found, 9 and 10 counts written, 11 status known; then
// 12 when nothing is removed, or 12 removed, 13 worker and 14 record
// destroyed, 15 done.
std::int32_t GetChannelProgress(ftpbridge_session& session, std::int32_t id,
                                std::int64_t* transferred, std::int64_t* remaining, int& step) {
  if (transferred == nullptr) return -1;
  Mark(step, 4);
  auto report = [&](const Channel& channel, std::int32_t status) {
    const std::int64_t count = channel.Transfer.Progress.ByteCount.load();
    *transferred = count;
    Mark(step, 9);
    // Never below 0: a download of unknown size has a total of 0.
    if (remaining != nullptr) {
      *remaining = std::max<std::int64_t>(0, channel.Transfer.TotalSize.load() - count);
    }
    Mark(step, 10);
    return status;
  };

  std::unique_ptr<Channel> collected;
  std::int32_t outcome = 0;
  {
    ChannelGuard guard;
    Mark(step, 5);
    auto& channels = session.Channels;
    const auto found =
        std::find_if(channels.begin(), channels.end(),
                     [id](const std::unique_ptr<Channel>& c) { return c->Id == id; });
    Mark(step, 6);
    if (found == channels.end()) return -1;
    Mark(step, 8);
    outcome = (*found)->Outcome.load(std::memory_order_acquire);
    if (outcome == 0) {
      // The engine's own end marks (2, 4) come before the goodbye: until
      // the outcome is stored the transfer still runs.
      const std::int32_t result = report(**found, (*found)->RunningStatus);
      Mark(step, 11);
      Mark(step, 12);
      return result;
    }
    collected = std::move(*found);
    channels.erase(found);
    ChannelLock::Instance().ListedIds.erase(id);
  }

  const std::int32_t result = report(*collected, outcome);
  TellOutcome(*session.Engine, *collected, outcome);
  Mark(step, 11);
  Mark(step, 12);
  // The outcome was the thread's last store: this join does not wait on the
  // network.
  if (collected->Thread.joinable()) collected->Thread.join();
  collected->Worker.reset();
  Mark(step, 13);
  collected.reset();
  Mark(step, 14);
  Mark(step, 15);
  return result;
}

std::int32_t RequestChannelStop(ftpbridge_session& session, std::int32_t id) {
  ChannelGuard guard;
  for (const auto& channel : session.Channels) {
    if (channel->Id == id) {
      channel->Transfer.Stop.store(true);
      return 0;
    }
  }
  return -1;
}

void DisposeChannels(ftpbridge_session& session) noexcept {
  std::vector<std::unique_ptr<Channel>> channels;
  {
    ChannelGuard guard;
    channels.swap(session.Channels);
    for (auto& channel : channels) ChannelLock::Instance().ListedIds.erase(channel->Id);
  }
  for (auto& channel : channels) channel->Transfer.Stop.store(true);
  // Each record joins its thread as it is destroyed.
  channels.clear();
}

void SetPollStepHook(void (*hook)(int step)) { StepHook.store(hook); }

void SetNextChannelId(std::int32_t next) {
  ChannelGuard guard;
  NextId = next < 1 ? 1 : next;
}

}  // namespace ftpbridge
