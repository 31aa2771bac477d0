/*
 * Logs workers on, parks them between transfers, checks them before reuse and closes them. A
 * parked worker waits in the idle set, where a keeper thread sends it NOOPs and retires it after
 * too long; that thread ends when the set runs empty, and the next parking starts another.
 * Functions ending in Locked expect the caller to hold the pool's Mutex, while the keeper talks to
 * servers with it released.
 */
#include "library/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "ftp/ServerReply.h"
#include "library/BackgroundTransfers.h"
#include "library/BackgroundTransfersTestHooks.h"
#include "library/Frame.h"
#include "port/port.h"

namespace ftpbridge {

namespace {

std::atomic<std::int64_t> KeepAlive{60 * 1000};
std::atomic<std::int64_t> IdleLimit{5 * 60 * 1000};

PoolClock::duration Ms(std::int64_t ms) { return std::chrono::milliseconds(ms); }

// The keep-alive thread of a pool: NOOP to each idle worker once per
// interval, QUIT to one idle for longer than the limit. A worker being
// spoken to is out of the idle set, so no transfer takes it meanwhile.
void KeepIdleWorkers(WorkerPool& pool) {
  std::unique_lock<std::mutex> lock(pool.Mutex);
  while (!pool.Released) {
    const auto now = PoolClock::now();
    const auto keep_alive = Ms(KeepAliveMs());
    const auto idle_limit = Ms(IdleLimitMs());
    std::vector<PooledWorker> expired;
    std::vector<PooledWorker> due;
    auto next = PoolClock::time_point::max();
    for (auto it = pool.Idle.begin(); it != pool.Idle.end();) {
      const auto expires = it->IdleSince + idle_limit;
      const auto noop_at = it->LastHeard + keep_alive;
      // Expiry is tested first, so a worker that is due for both gets its QUIT and no needless
      // NOOP.
      if (now >= expires) {
        expired.push_back(std::move(*it));
      } else if (now >= noop_at) {
        due.push_back(std::move(*it));
      } else {
        // The sleep lasts until the earliest deadline. With the initial intervals, a worker parked
        // and last heard 20 s ago has 40 s to its NOOP and 280 s to its expiry, so it asks for 40
        // s.
        next = std::min({next, expires, noop_at});
        ++it;
        continue;
      }
      it = pool.Idle.erase(it);
    }
    if (expired.empty() && due.empty()) {
      if (pool.Idle.empty()) {
        // Nothing left to keep: the thread ends, and with it its hold on
        // the library's code (a host that unloaded the library without
        // releasing its session sees it go once the idle workers are gone).
        pool.KeeperEnded = true;
        return;
      }
      if (next == PoolClock::time_point::max()) {
        pool.KeeperWake.wait(lock);
      } else {
        pool.KeeperWake.wait_until(lock, next);
      }
      continue;
    }
    // The workers moved out above now belong to this thread alone, so the lock can go while
    // servers are awaited; keeping it would stall every user of the pool.
    lock.unlock();
    CloseWorkers(expired);
    std::vector<PooledWorker> answered;
    std::vector<PooledWorker> silent;
    for (PooledWorker& worker : due) {
      bool alive = false;
      try {
        // Input already waiting means a close or an unasked reply, which would be mistaken for the
        // answer to the NOOP.
        alive = !worker.Session->ControlSocket().CheckReadability() &&
                worker.Session->Noop() == nsFTP::Accepted;
      } catch (...) {
      }
      // IdleSince stays as it was, so answered NOOPs do not postpone the idle limit.
      worker.LastHeard = PoolClock::now();
      (alive ? answered : silent).push_back(std::move(worker));
    }
    for (PooledWorker& worker : silent) CloseWorker(*worker.Session, false);
    lock.lock();
    // Subtracted only after these connections were closed, so the limit covers them until then.
    pool.Connected -= static_cast<int>(expired.size() + silent.size());
    std::vector<PooledWorker> stale;
    for (PooledWorker& worker : answered) {
      // The pool may have been released, or its epoch changed, while the lock was open; such a
      // worker must not return to the idle set.
      if (pool.Released || worker.Epoch != pool.Epoch) {
        stale.push_back(std::move(worker));
      } else {
        pool.Idle.push_back(std::move(worker));
      }
    }
    pool.Connected -= static_cast<int>(stale.size());
    StartQueuedLocked(pool);
    if (!stale.empty()) {
      lock.unlock();
      CloseWorkers(stale);
      lock.lock();
    }
  }
}

// The hold keeps the library's code loaded under this thread, so giving it up has to be the
// thread's last act.
void KeeperMain(WorkerPool* pool, port::CodeHold hold) {
  KeepIdleWorkers(*pool);
  port::EndThreadReleasingCode(hold);
}

bool Answered421(nsFTP::CFTPClient& worker) {
  return worker.Diagnostics().LastReply().compare(0, 3, "421") == 0;
}

}  // namespace

std::int64_t KeepAliveMs() { return KeepAlive.load(); }
std::int64_t IdleLimitMs() { return IdleLimit.load(); }

void SetWorkerIntervals(std::int64_t keep_alive_ms, std::int64_t idle_limit_ms) {
  // At least 1 ms: with 0 each idle worker would be due on every pass and the keeper would never
  // sleep.
  KeepAlive.store(std::max<std::int64_t>(keep_alive_ms, 1));
  IdleLimit.store(std::max<std::int64_t>(idle_limit_ms, 1));
}

PooledWorker LogOnWorker(const WorkerRecipe& recipe, WorkerLogonFailure& failure) {
  failure = WorkerLogonFailure{};
  auto session = MakeSession(recipe.BufferSize);
  ApplyTransferSettings(recipe, *session);
  if (!session->Login(recipe.Logon)) {
    // Copied out now, because the session and its diagnostics are destroyed on return.
    failure.Reason = session->Diagnostics().Reason();
    failure.Kind = session->Diagnostics().Kind();
    failure.ReplyCode = session->Diagnostics().LastReplyCode();
    failure.Refused421 = Answered421(*session);
    return PooledWorker{};
  }
  // What the worker tells of a failure is about its transfer alone.
  session->Diagnostics().BeginCall();
  PooledWorker worker;
  worker.Session = std::move(session);
  worker.Epoch = recipe.Epoch;
  worker.IdleSince = worker.LastHeard = PoolClock::now();
  return worker;
}

void ApplyTransferSettings(const WorkerRecipe& recipe, nsFTP::CFTPClient& worker) {
  worker.SetTimeout(recipe.Timeout);
  worker.SetResumes(recipe.Resumes);
  worker.SetVerifies(recipe.Verifies);
  worker.Diagnostics().SetTrace(recipe.Trace, recipe.TraceContext);
  if (recipe.BufferSize != 0 && recipe.BufferSize != worker.BufferSize()) {
    worker.SetBufferSize(recipe.BufferSize);
  }
}

bool StillAlive(PooledWorker& worker) {
  nsFTP::CFTPClient& session = *worker.Session;
  try {
    if (!session.IsConnected() || session.ControlSocket().CheckReadability()) return false;
    // A worker heard from within the interval is reused without the round trip of a NOOP.
    if (PoolClock::now() - worker.LastHeard >= Ms(KeepAliveMs())) {
      if (session.Noop() != nsFTP::Accepted) return false;
      worker.LastHeard = PoolClock::now();
    }
  } catch (...) {
    return false;
  }
  session.Diagnostics().BeginCall();
  return true;
}

void CloseWorker(nsFTP::CFTPClient& worker, bool polite) noexcept {
  try {
    if (polite) {
      if (worker.IsConnected()) worker.Logout();
    } else {
      worker.SendCommand("QUIT");
    }
    worker.CloseControlConnection();
  } catch (...) {
  }
}

// With all QUITs sent first, the servers' answers overlap instead of adding up. Each worker has
// its own try, so one that fails does not keep the others from being closed.
void CloseWorkers(std::vector<PooledWorker>& workers) noexcept {
  for (PooledWorker& worker : workers) {
    try {
      worker.Session->SendCommand("QUIT");
    } catch (...) {
    }
  }
  for (PooledWorker& worker : workers) {
    try {
      nsFTP::CServerReply reply;
      if (worker.Session->IsConnected()) worker.Session->ReadReply(reply);
      worker.Session->CloseControlConnection();
    } catch (...) {
    }
  }
  workers.clear();
}

void ParkLocked(WorkerPool& pool, PooledWorker worker) {
  worker.IdleSince = PoolClock::now();
  worker.FromIdle = true;
  pool.Idle.push_back(std::move(worker));
  // A keeper that ended (its idle set ran empty) has returned from its
  // loop without this lock; joining it here waits for no more than its last
  // instructions.
  if (pool.Keeper.joinable() && pool.KeeperEnded) pool.Keeper.join();
  if (!pool.Keeper.joinable() && !pool.Released) {
    pool.KeeperEnded = false;
    // Taken before the thread exists, so it never runs without the hold; if the thread cannot
    // start, the handler gives it back.
    const port::CodeHold hold = port::HoldLibraryCode();
    try {
      // Assigning to a std::thread that is still joinable terminates the process, hence the join
      // and the test above.
      pool.Keeper = std::thread(&KeeperMain, &pool, hold);
    } catch (const std::system_error&) {
      // Without its keeper an idle worker is still checked before reuse.
      port::ReleaseLibraryCode(hold);
    }
  }
  // A sleeping keeper must work out its deadline again, as the new worker's may come sooner.
  pool.KeeperWake.notify_all();
}

std::vector<PooledWorker> TakeIdleLocked(WorkerPool& pool) {
  std::vector<PooledWorker> idle;
  idle.swap(pool.Idle);
  // Already counted out here, so the caller closes these workers without lowering Connected again.
  pool.Connected -= static_cast<int>(idle.size());
  pool.KeeperWake.notify_all();
  return idle;
}

void ReapRunners(WorkerPool& pool) {
  std::list<WorkerPool::Runner> done;
  {
    std::lock_guard<std::mutex> lock(pool.Mutex);
    for (auto it = pool.Runners.begin(); it != pool.Runners.end();) {
      const auto here = it++;
      // The iterator has already stepped past this node, so relinking it into the other list does
      // not disturb the walk.
      if (here->Done) done.splice(done.end(), pool.Runners, here);
    }
  }
  for (auto& runner : done) {
    if (runner.Thread.joinable()) runner.Thread.join();
  }
}

}  // namespace ftpbridge
