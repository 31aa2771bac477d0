// The logged-on workers of one session: those idle between transfers, the
// count of those that exist, the limit on that count, the transfers waiting
// for a worker, and the threads that run transfers and keep idle workers
// alive. Everything here is guarded by the pool's own Mutex; a thread that
// also needs the process-wide ChannelLock takes that one first.
#ifndef FTPBRIDGE_LIBRARY_WORKERPOOL_H_
#define FTPBRIDGE_LIBRARY_WORKERPOOL_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ftp/Diagnostics.h"
#include "ftp/FTPClient.h"
#include "ftp/LogonSettings.h"
#include "socket/FailureKind.h"

namespace ftpbridge {

struct Channel;

using PoolClock = std::chrono::steady_clock;

// How a worker is made: the session's logon and settings when the transfer
// that needs it was started. Epoch names the session's logon it belongs to.
struct WorkerRecipe {
  nsFTP::CLogonSettings Logon;
  nsSocket::Milliseconds Timeout{0};
  bool Resumes = true;
  bool Verifies = false;
  nsFTP::TraceFunction Trace = nullptr;
  void* TraceContext = nullptr;
  std::uint32_t BufferSize = 0;
  std::uint64_t Epoch = 0;
};

// A logged-on worker session and what the pool knows of it.
struct PooledWorker {
  std::unique_ptr<nsFTP::CFTPClient> Session;
  std::uint64_t Epoch = 0;
  // When it last went idle, and when the server last answered it.
  PoolClock::time_point IdleSince{};
  PoolClock::time_point LastHeard{};
  // Taken from the idle set: it must show it is alive before its transfer.
  bool FromIdle = false;

  explicit operator bool() const { return Session != nullptr; }
};

class WorkerPool {
 public:
  std::mutex Mutex;
  // Wakes the waits: a channel ended, or the session was released.
  std::condition_variable Changed;
  // Wakes the keep-alive thread: the idle set changed, or the pool closes.
  std::condition_variable KeeperWake;

  std::vector<PooledWorker> Idle;
  // Workers that exist (idle, running a transfer, being checked or logging
  // on); the limit bounds this count.
  int Connected = 0;
  // Transfers that hold a worker or are getting one.
  int Busy = 0;
  // 0: no limit.
  int Limit = 0;
  // Listed channels waiting for a worker, oldest first.
  std::deque<Channel*> Queue;
  bool Released = false;
  std::uint64_t Epoch = 1;

  struct Runner {
    std::thread Thread;
    bool Done = false;
  };
  std::list<Runner> Runners;
  // Runs while idle workers exist; KeeperEnded once it has left its loop.
  std::thread Keeper;
  bool KeeperEnded = false;

  // Under Mutex: whether one more transfer may run, and whether one more
  // worker may be made.
  bool MayRun() const { return Limit == 0 || Busy < Limit; }
  bool MayConnect() const { return Limit == 0 || Connected < Limit; }
};

// Milliseconds between NOOPs to an idle worker, and how long a worker stays
// idle before it is closed.
std::int64_t KeepAliveMs();
std::int64_t IdleLimitMs();

// Why a worker's logon failed, and whether the server answered it with 421.
struct WorkerLogonFailure {
  std::string Reason;
  nsSocket::FailureKind Kind = nsSocket::FailureKind::None;
  std::int32_t ReplyCode = 0;
  bool Refused421 = false;
};

// Makes a worker session as the recipe says and logs it on, on the calling
// thread. Empty when the logon fails; then failure tells why.
PooledWorker LogOnWorker(const WorkerRecipe& recipe, WorkerLogonFailure& failure);

// The session's settings at the transfer's start (time-out, resume,
// verification, trace, block size): a reused worker takes them anew for each
// transfer, as a fresh one takes them at its logon.
void ApplyTransferSettings(const WorkerRecipe& recipe, nsFTP::CFTPClient& worker);

// Whether an idle worker still answers: nothing may have arrived on its
// control connection while it was idle (a server's close or 421), and one
// idle for longer than the keep-alive interval must answer a NOOP.
bool StillAlive(PooledWorker& worker);

// Says goodbye: QUIT and its reply (within the worker's time-out), or, when
// polite is false, QUIT without waiting; then closes the connection.
void CloseWorker(nsFTP::CFTPClient& worker, bool polite) noexcept;
// Closes several at once: every QUIT is sent before any reply is read.
void CloseWorkers(std::vector<PooledWorker>& workers) noexcept;

// Under Mutex: puts a worker that ended its transfer cleanly into the idle
// set and makes sure the keep-alive thread runs.
void ParkLocked(WorkerPool& pool, PooledWorker worker);

// Takes the whole idle set out (under Mutex); the caller closes it.
std::vector<PooledWorker> TakeIdleLocked(WorkerPool& pool);

// Joins the runner threads that have finished; never under Mutex.
void ReapRunners(WorkerPool& pool);

}  // namespace ftpbridge

#endif  // FTPBRIDGE_LIBRARY_WORKERPOOL_H_
