// Moving the files of a run on one server over one logon: each file a
// background transfer of the library, several at once on the session's pool
// of logged-on workers (--parallel), retried after network failures, with a
// line per file and a total when there are several.
#ifndef FTPBRIDGE_TOOLS_MOVER_H_
#define FTPBRIDGE_TOOLS_MOVER_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Connection.h"
#include "Failure.h"

namespace cli {

// One file to move. Local "-" stands for standard output (get) or input
// (put).
struct FileJob {
  std::string Remote;
  std::string Local;
  std::optional<std::int64_t> RemoteSize;  // when a listing told it exactly
};

// What the files of a run came to, over all of its servers.
struct RunTally {
  int Files = 0;  // moved, or found complete
  int Failed = 0;
  std::int64_t Bytes = 0;
  ExitStatus Worst = kSuccess;
  std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
  // Counts a failure; the worst one gives the run's exit status.
  void Fail(ExitStatus status);
};

// The exit status that counts as worse when a run meets several failures.
ExitStatus WorseOf(ExitStatus a, ExitStatus b);

class Mover {
 public:
  Mover(const ConnectOptions& connect, const CommonOptions& options, RunTally& tally);
  ~Mover();
  Mover(const Mover&) = delete;
  Mover& operator=(const Mover&) = delete;
  Connection& Remote() { return *Session; }

  // Adds a file to the run.
  void Download(const FileJob& job);
  void Upload(const FileJob& job);
  // Moves the files added, up to --parallel at once (one at a time when one
  // of them is standard input or output). With Several, a file that fails is
  // told and counted in the tally and the others go on; a single file's
  // failure is thrown. Ctrl-C stops every transfer and throws (status 130).
  void Run();
  // With several files each one gets a line of its own, and the run a total.
  bool Several = false;

 private:
  enum class Direction { Get, Put };
  struct Task;

  // The local side of a task made ready before its first start; false when
  // there is nothing to move (already complete). Throws Failure.
  bool Prepare(Task& task);
  bool PrepareDownload(Task& task);
  bool PrepareUpload(Task& task);
  // Starts a task's transfer (its next attempt); false when it did not start.
  void Begin(Task& task);
  // A collected channel's end.
  void Ended(Task& task, std::int32_t status, std::int64_t done);
  void AttemptFailed(Task& task, const std::string& reason, std::int32_t kind);
  // The one place where a file's transfer has succeeded.
  void Succeeded(Task& task, std::int64_t moved);
  void Complete(Task& task);
  void Fail(Task& task, const Failure& failure);
  // Removes what a task made that is not to be kept.
  void Discard(Task& task, bool failed);
  // Polls the running transfers for their counts; collects those that ended.
  void Refresh();
  void Draw(bool finished);
  void Stopped(Task& task);
  void Note(const std::string& text);
  void Tell(const std::string& text);
  void FileDone(const std::string& name, std::int64_t bytes, double seconds);
  void Reconnect();

  ConnectOptions Connect;
  const CommonOptions& Options;
  RunTally& Tally;
  std::unique_ptr<Connection> Session;
  std::vector<std::unique_ptr<Task>> Tasks;
  std::vector<Task*> Running;
  std::vector<Task*> Retrying;
  std::optional<Failure> SingleFailure;
  bool Show = false;
  bool LineShown = false;
  bool Stopping = false;
  std::size_t Capacity = 1;  // files moving at once
  std::size_t Finished = 0;  // files ended, either way
  std::chrono::steady_clock::time_point RunStarted;
};

// Shows the total of a run of several files.
void ShowTotal(const RunTally& tally, const CommonOptions& options);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_MOVER_H_
