#include "library/BackgroundTransfers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "library/BackgroundTransfersTestHooks.h"
#include "library/ChannelLock.h"
#include "library/Frame.h"
#include "library/WorkerPool.h"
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

// The collecting poll tells the host why a transfer failed (getLastError).
void TellOutcome(nsFTP::CFTPClient& session, const Channel& channel, std::int32_t outcome) {
  if (outcome == FTPBRIDGE_STATUS_SUCCEEDED) session.Diagnostics().AdoptSuccess();
  if (outcome == FTPBRIDGE_STATUS_FAILED) {
    session.Diagnostics().AdoptError(channel.FailureReason, channel.FailureKind,
                                     channel.FailureReplyCode);
  }
}

// The settings a worker takes from its session when it is made.
std::shared_ptr<const WorkerRecipe> RecipeOf(SessionRecord& session) {
  auto recipe = std::make_shared<WorkerRecipe>();
  nsFTP::CFTPClient& engine = *session.Engine;
  recipe->Logon = session.Logon;
  recipe->Timeout = engine.Timeout();
  recipe->Resumes = engine.Resumes();
  recipe->Verifies = engine.Verifies();
  recipe->Trace = engine.Diagnostics().TraceCallback();
  recipe->TraceContext = engine.Diagnostics().TraceCallbackContext();
  recipe->BufferSize = static_cast<std::uint32_t>(engine.BufferSize());
  std::lock_guard<std::mutex> lock(session.Pool->Mutex);
  recipe->Epoch = session.Pool->Epoch;
  return recipe;
}

// A failure the server answered with a refusal that leaves the conversation
// in step (a permanent refusal, or a file that is busy): the worker may take
// the next transfer. A failure of the network, of the local side or of an
// unexpected answer is never trusted that far.
bool RefusedCleanly(const Channel& channel, nsFTP::CFTPClient& worker) {
  const std::string reply = worker.Diagnostics().LastReply();
  if (reply.size() < 3 || channel.FailureReason != reply) return false;
  return reply[0] == '5' || reply.compare(0, 3, "450") == 0;
}

bool Reusable(const Channel& channel, nsFTP::CFTPClient& worker, bool succeeded) {
  if (channel.Transfer.Stop.load() || !worker.IsConnected()) return false;
  return succeeded || RefusedCleanly(channel, worker);
}

// Under the pool's lock: the channel ends and the waits wake. The last touch
// of the record by the thread that ran it.
void EndLocked(WorkerPool& pool, Channel& channel, bool succeeded) {
  channel.Outcome.store(succeeded ? FTPBRIDGE_STATUS_SUCCEEDED : FTPBRIDGE_STATUS_FAILED,
                        std::memory_order_release);
  pool.Changed.notify_all();
}

void ShowWorker(Channel& channel, nsFTP::CFTPClient* worker) {
  ChannelGuard guard;
  channel.Worker = worker;
}

// Under the pool's lock: the next waiting channel for a thread that has no
// worker (any more) and holds a slot; null (and the slot given back) when
// none may start.
Channel* NextForNewWorkerLocked(WorkerPool& pool) {
  if (!pool.Released && !pool.Queue.empty() && (pool.Limit == 0 || pool.Busy <= pool.Limit) &&
      pool.MayConnect()) {
    Channel* next = pool.Queue.front();
    pool.Queue.pop_front();
    ++pool.Connected;
    return next;
  }
  --pool.Busy;
  return nullptr;
}

// A thread of the pool: runs its channel, then, while channels wait and the
// limit allows, the next one, with the same worker when it is still fit.
void RunQueue(WorkerPool& pool, Channel* channel, PooledWorker worker) {
  while (channel != nullptr) {
    if (worker && worker.FromIdle) {
      worker.FromIdle = false;
      if (!StillAlive(worker)) {
        // Closed while idle or silent: a fresh logon takes its place.
        CloseWorker(*worker.Session, false);
        worker = PooledWorker{};
      }
    }
    if (!worker) {
      WorkerLogonFailure failure;
      worker = LogOnWorker(*channel->Recipe, failure);
      if (!worker) {
        std::lock_guard<std::mutex> lock(pool.Mutex);
        --pool.Connected;
        if (failure.Refused421 && pool.Connected > 0 && !pool.Released) {
          // The server takes no more connections: wait for one of ours.
          pool.Limit = pool.Connected;
          --pool.Busy;
          pool.Queue.push_front(channel);
          return;
        }
        channel->FailureReason = failure.Reason;
        channel->FailureKind = failure.Kind;
        channel->FailureReplyCode = failure.ReplyCode;
        EndLocked(pool, *channel, false);
        channel = NextForNewWorkerLocked(pool);
        continue;
      }
    }
    ApplyTransferSettings(*channel->Recipe, *worker.Session);
    ShowWorker(*channel, worker.Session.get());
    const bool succeeded = RunTransfer(*channel, *worker.Session);
    bool keep = Reusable(*channel, *worker.Session, succeeded);
    if (keep) {
      std::lock_guard<std::mutex> lock(pool.Mutex);
      keep = !pool.Released && worker.Epoch == pool.Epoch &&
             (pool.Limit == 0 || pool.Connected <= pool.Limit);
    }
    // After a stop or a failure the transfer's final reply has had the one
    // wait the goodbyes get: QUIT is sent but its reply is not waited for.
    if (!keep) CloseWorker(*worker.Session, succeeded && !channel->Transfer.Stop.load());
    ShowWorker(*channel, nullptr);

    std::lock_guard<std::mutex> lock(pool.Mutex);
    EndLocked(pool, *channel, succeeded);
    channel = nullptr;
    if (!keep) {
      worker = PooledWorker{};
      --pool.Connected;
      channel = NextForNewWorkerLocked(pool);
      continue;
    }
    worker.LastHeard = PoolClock::now();
    if (!pool.Released && !pool.Queue.empty() && (pool.Limit == 0 || pool.Busy <= pool.Limit) &&
        pool.Queue.front()->Recipe->Epoch == worker.Epoch) {
      channel = pool.Queue.front();
      pool.Queue.pop_front();
    } else {
      ParkLocked(pool, std::move(worker));
      worker = PooledWorker{};
      --pool.Busy;
      StartQueuedLocked(pool);
    }
  }
}

// The thread's whole life: one way in, one way out, where the platform may
// hold the library's code loaded for the thread (see port::HoldLibraryCode).
void RunnerMain(WorkerPool* pool, std::list<WorkerPool::Runner>::iterator self, Channel* channel,
                PooledWorker* first, port::CodeHold hold) {
  {
    std::unique_ptr<PooledWorker> handed(first);
    RunQueue(*pool, channel, std::move(*handed));
    handed.reset();
    std::lock_guard<std::mutex> lock(pool->Mutex);
    self->Done = true;
  }
  port::EndThreadReleasingCode(hold);
}

// Under the pool's lock: a new thread of the pool runs channel, on worker
// when there is one (else it logs one on). The slot (Busy, and Connected)
// is already counted. False when no thread can be made; then the slot is
// given back and the caller ends the channel.
bool StartRunnerLocked(WorkerPool& pool, Channel* channel, PooledWorker worker) {
  auto handed = std::make_unique<PooledWorker>(std::move(worker));
  pool.Runners.emplace_back();
  const auto self = std::prev(pool.Runners.end());
  const port::CodeHold hold = port::HoldLibraryCode();
  try {
    self->Thread = std::thread(&RunnerMain, &pool, self, channel, handed.get(), hold);
    handed.release();
    return true;
  } catch (...) {
    port::ReleaseLibraryCode(hold);
    pool.Runners.erase(self);
    if (handed->Session) CloseWorker(*handed->Session, false);
    --pool.Busy;
    --pool.Connected;
    return false;
  }
}

// Lists a channel under a new identifier.
void List(SessionRecord& session, std::unique_ptr<Channel> channel, std::int32_t& id) {
  ChannelGuard guard;
  auto& listed = ChannelLock::Instance().ListedIds;
  session.Channels.reserve(session.Channels.size() + 1);
  const std::int32_t new_id = TakeChannelId();
  listed.insert(new_id);
  channel->Id = new_id;
  session.Channels.push_back(std::move(channel));
  id = new_id;
}

// Takes a channel that could not start back out of the list.
void Unlist(SessionRecord& session, std::int32_t id) {
  std::unique_ptr<Channel> unlisted;
  ChannelGuard guard;
  auto& channels = session.Channels;
  const auto found = std::find_if(channels.begin(), channels.end(),
                                  [id](const std::unique_ptr<Channel>& c) { return c->Id == id; });
  if (found == channels.end()) return;
  unlisted = std::move(*found);
  channels.erase(found);
  ChannelLock::Instance().ListedIds.erase(id);
}

// Gets the channel a worker (an idle one, else one logged on here), or a
// place among the waiting, and starts it.
bool StartChannel(SessionRecord& session, std::unique_ptr<Channel> channel, std::int32_t& id) {
  WorkerPool& pool = *session.Pool;
  ReapRunners(pool);
  channel->Recipe = RecipeOf(session);
  enum class Plan { Run, Wait } plan = Plan::Wait;
  bool log_on = false;
  PooledWorker worker;
  {
    std::lock_guard<std::mutex> lock(pool.Mutex);
    if (pool.Released) return false;
    if (pool.MayRun() && !pool.Idle.empty()) {
      worker = std::move(pool.Idle.back());
      pool.Idle.pop_back();
      ++pool.Busy;
      plan = Plan::Run;
    } else if (pool.Limit == 0 && pool.MayConnect()) {
      // Without a limit a new worker logs on here, so that a refused logon
      // fails the call as it always has. With one, the host has asked for
      // the pool's way: the worker logs on on its own thread, as a waiting
      // transfer's does, and several logons go on at once.
      ++pool.Busy;
      ++pool.Connected;
      plan = Plan::Run;
      log_on = true;
    }
  }
  if (log_on) {
    WorkerLogonFailure failure;
    worker = LogOnWorker(*channel->Recipe, failure);
    if (!worker) {
      std::lock_guard<std::mutex> lock(pool.Mutex);
      --pool.Busy;
      --pool.Connected;
      if (!failure.Refused421 || pool.Connected == 0) {
        session.Engine->Diagnostics().NoteFailure(failure.Reason, failure.Kind);
        return false;
      }
      // The server takes no more connections: wait for one of ours.
      pool.Limit = pool.Connected;
      plan = Plan::Wait;
    }
  }
  Channel* const record = channel.get();
  // A worker from the idle set shows it is alive on the channel's thread.
  if (!worker.FromIdle) record->Worker = worker.Session.get();
  List(session, std::move(channel), id);
  {
    std::lock_guard<std::mutex> lock(pool.Mutex);
    if (plan == Plan::Wait) {
      pool.Queue.push_back(record);
      StartQueuedLocked(pool);
      return true;
    }
    if (StartRunnerLocked(pool, record, std::move(worker))) return true;
  }
  Unlist(session, id);
  return false;
}

}  // namespace

void StartQueuedLocked(WorkerPool& pool) {
  while (!pool.Released && !pool.Queue.empty() && pool.MayRun()) {
    Channel* const channel = pool.Queue.front();
    PooledWorker worker;
    if (!pool.Idle.empty() && pool.Idle.back().Epoch == channel->Recipe->Epoch) {
      worker = std::move(pool.Idle.back());
      pool.Idle.pop_back();
    } else if (pool.MayConnect()) {
      ++pool.Connected;
    } else {
      return;
    }
    pool.Queue.pop_front();
    ++pool.Busy;
    if (!StartRunnerLocked(pool, channel, std::move(worker))) {
      channel->FailureReason = "cannot start a thread";
      channel->FailureKind = nsSocket::FailureKind::Other;
      EndLocked(pool, *channel, false);
    }
  }
}

bool StartDownloadChannel(SessionRecord& session, const std::string& remote,
                          const std::string& local, const nsFTP::CTransferType& type, bool passive,
                          std::int32_t& id) {
  auto channel = std::make_unique<Channel>();
  channel->RemoteFile = remote;
  channel->LocalFile = local;
  channel->TransferType = type;
  channel->Passive = passive;
  channel->RunningStatus = FTPBRIDGE_STATUS_DOWNLOADING;
  return StartChannel(session, std::move(channel), id);
}

bool StartUploadChannel(SessionRecord& session, const std::string& remote, const std::string& local,
                        bool unique_name, const nsFTP::CTransferType& type, bool passive,
                        std::int32_t& id) {
  auto channel = std::make_unique<Channel>();
  channel->RemoteFile = remote;
  channel->LocalFile = local;
  channel->TransferType = type;
  channel->Passive = passive;
  channel->UniqueName = unique_name;
  channel->RunningStatus = FTPBRIDGE_STATUS_UPLOADING;
  return StartChannel(session, std::move(channel), id);
}

bool RunTransfer(Channel& channel, nsFTP::CFTPClient& worker) {
  bool succeeded = false;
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
    const bool stopped = channel.Transfer.Stop.load();
    channel.FailureReason = stopped ? std::string("stopped") : worker.Diagnostics().Reason();
    channel.FailureKind = stopped ? nsSocket::FailureKind::Stopped : worker.Diagnostics().Kind();
    channel.FailureReplyCode = worker.Diagnostics().LastReplyCode();
  }
  // The next transfer on this worker tells only of itself.
  worker.Diagnostics().BeginCall();
  return succeeded;
}

// step marks of the "getBytes %d" log entry: 4 past the pointer check, 5 lock
// taken, 6 searched, 8 found, 9 and 10 counts written, 11 status known; then
// 12 when nothing is removed, or 12 removed, 13 worker and 14 record
// destroyed, 15 done.
std::int32_t GetChannelProgress(SessionRecord& session, std::int32_t id, std::int64_t* transferred,
                                std::int64_t* remaining, int& step) {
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
      // The engine's own end marks (2, 4) come before the worker is back in
      // the idle set or closed: until the outcome is stored the transfer
      // still runs. A waiting channel reports its running status too.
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
  // The outcome was the last touch of the record by its thread, and the
  // worker is no longer the record's: nothing here waits on the network.
  Mark(step, 13);
  collected.reset();
  // Threads of the pool that have returned are joined here and as
  // transfers start, so that a long-lived session keeps none of them.
  ReapRunners(*session.Pool);
  Mark(step, 14);
  Mark(step, 15);
  return result;
}

std::int32_t RequestChannelStop(SessionRecord& session, std::int32_t id) {
  ChannelGuard guard;
  for (const auto& channel : session.Channels) {
    if (channel->Id != id) continue;
    channel->Transfer.Stop.store(true);
    // One still waiting for a worker ends here, without a connection.
    WorkerPool& pool = *session.Pool;
    std::lock_guard<std::mutex> lock(pool.Mutex);
    const auto queued = std::find(pool.Queue.begin(), pool.Queue.end(), channel.get());
    if (queued != pool.Queue.end()) {
      pool.Queue.erase(queued);
      channel->FailureReason = "stopped";
      channel->FailureKind = nsSocket::FailureKind::Stopped;
      EndLocked(pool, *channel, false);
    }
    return 0;
  }
  return -1;
}

namespace {

using WaitClock = std::chrono::steady_clock;

// Waits on the pool until woken or the deadline passes; lock holds the
// pool's lock. False once the deadline has passed.
bool WaitUntil(WorkerPool& pool, std::unique_lock<std::mutex>& lock, std::int32_t timeout_ms,
               WaitClock::time_point deadline) {
  if (timeout_ms < 0) {
    pool.Changed.wait(lock);
    return true;
  }
  return pool.Changed.wait_until(lock, deadline) == std::cv_status::no_timeout ||
         WaitClock::now() < deadline;
}

// Runs look with the ChannelLock and the pool's lock held (a channel's end is
// stored under the pool's lock, so no end slips between a look and the wait
// that follows it) until it gives an answer, the wait times out (timed_out)
// or the session is released (released).
template <typename Look>
std::int32_t WaitFor(SessionRecord& session, std::int32_t timeout_ms, Look look,
                     std::int32_t timed_out, std::int32_t released) {
  WorkerPool& pool = *session.Pool;
  const auto deadline =
      WaitClock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  bool time_left = true;
  for (;;) {
    ChannelLock& channels_lock = ChannelLock::Instance();
    channels_lock.Enter();
    std::unique_lock<std::mutex> lock(pool.Mutex);
    std::int32_t answer = 0;
    const bool answered = look(answer);
    channels_lock.Leave();
    if (answered) return answer;
    if (pool.Released) return released;
    if (!time_left || timeout_ms == 0) return timed_out;
    time_left = WaitUntil(pool, lock, timeout_ms, deadline);
  }
}

}  // namespace

std::int32_t WaitForChannel(SessionRecord& session, std::int32_t id, std::int32_t timeout_ms) {
  std::int32_t running = -1;
  auto look = [&](std::int32_t& answer) {
    for (const auto& channel : session.Channels) {
      if (channel->Id != id) continue;
      const std::int32_t outcome = channel->Outcome.load(std::memory_order_acquire);
      running = channel->RunningStatus;
      answer = outcome != 0 ? outcome : running;
      return outcome != 0;
    }
    answer = -1;
    running = -1;
    return true;
  };
  // Time-out: the running status it last saw.
  const std::int32_t result = WaitFor(session, timeout_ms, look, -2, -1);
  return result == -2 ? running : result;
}

std::int32_t WaitForAnyChannel(SessionRecord& session, std::int32_t timeout_ms) {
  auto look = [&](std::int32_t& answer) {
    if (session.Channels.empty()) {
      answer = -1;
      return true;
    }
    for (const auto& channel : session.Channels) {
      if (channel->Outcome.load(std::memory_order_acquire) != 0) {
        answer = channel->Id;
        return true;
      }
    }
    return false;
  };
  return WaitFor(session, timeout_ms, look, 0, -1);
}

bool SetWorkerLimit(SessionRecord& session, std::int32_t limit) {
  if (limit < 0 || limit > 64) return false;
  WorkerPool& pool = *session.Pool;
  std::vector<PooledWorker> surplus;
  {
    std::lock_guard<std::mutex> lock(pool.Mutex);
    pool.Limit = limit;
    while (limit > 0 && pool.Connected > limit && !pool.Idle.empty()) {
      surplus.push_back(std::move(pool.Idle.front()));
      pool.Idle.erase(pool.Idle.begin());
      --pool.Connected;
    }
    StartQueuedLocked(pool);
  }
  CloseWorkers(surplus);
  return true;
}

void ForgetIdleWorkers(SessionRecord& session) {
  WorkerPool& pool = *session.Pool;
  std::vector<PooledWorker> idle;
  {
    std::lock_guard<std::mutex> lock(pool.Mutex);
    ++pool.Epoch;
    idle = TakeIdleLocked(pool);
  }
  CloseWorkers(idle);
}

void ReleaseChannels(SessionRecord& session) noexcept {
  WorkerPool& pool = *session.Pool;
  ChannelGuard guard;
  std::lock_guard<std::mutex> lock(pool.Mutex);
  pool.Released = true;
  for (const auto& channel : session.Channels) channel->Transfer.Stop.store(true);
  for (Channel* channel : pool.Queue) {
    channel->FailureReason = "stopped";
    channel->FailureKind = nsSocket::FailureKind::Stopped;
    EndLocked(pool, *channel, false);
  }
  pool.Queue.clear();
  pool.Changed.notify_all();
  pool.KeeperWake.notify_all();
}

void DisposeChannels(SessionRecord& session) noexcept {
  ReleaseChannels(session);
  std::vector<std::unique_ptr<Channel>> channels;
  {
    ChannelGuard guard;
    channels.swap(session.Channels);
    for (auto& channel : channels) ChannelLock::Instance().ListedIds.erase(channel->Id);
  }
  WorkerPool& pool = *session.Pool;
  std::list<WorkerPool::Runner> runners;
  std::thread keeper;
  {
    std::lock_guard<std::mutex> lock(pool.Mutex);
    runners.swap(pool.Runners);
    keeper.swap(pool.Keeper);
  }
  // Every running transfer was asked to stop; its goodbye is bounded.
  for (auto& runner : runners) {
    if (runner.Thread.joinable()) runner.Thread.join();
  }
  if (keeper.joinable()) keeper.join();
  std::vector<PooledWorker> idle;
  {
    std::lock_guard<std::mutex> lock(pool.Mutex);
    idle = TakeIdleLocked(pool);
  }
  CloseWorkers(idle);
  channels.clear();
}

void SetPollStepHook(void (*hook)(int step)) { StepHook.store(hook); }

void SetNextChannelId(std::int32_t next) {
  ChannelGuard guard;
  NextId = next < 1 ? 1 : next;
}

}  // namespace ftpbridge
