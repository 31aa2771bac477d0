#include "Mover.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Failure.h"
#include "FileTimes.h"
#include "LocalFiles.h"
#include "Names.h"
#include "Platform.h"
#include "Progress.h"
#include "Terminal.h"
#include "Transfer.h"

namespace cli {

namespace {

std::string ByteCount(std::int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Line feeds become blanks before the escaping, so a reply of several lines reads as one sentence
// and not as a row of escapes.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return EscapeForTerminal(text);
}

std::string MakeSpoolFile() {
  auto path = platform::MakeTemporaryFile();
  if (!path)
    throw Failure(kLocalFile, std::string("cannot make a temporary file: ") + std::strerror(errno));
  return *path;
}

[[noreturn]] void StandardOutputFailed() {
  throw Failure(kLocalFile, std::string("cannot write standard output: ") + std::strerror(errno));
}

// Hands a growing spool file on to standard output as its bytes arrive.
class StreamOut {
 public:
  explicit StreamOut(const std::string& path) : Path(path) { platform::BinaryStandardStreams(); }
  ~StreamOut() {
    if (In != nullptr) std::fclose(In);
  }
  StreamOut(const StreamOut&) = delete;
  StreamOut& operator=(const StreamOut&) = delete;

  void CopyUpTo(std::int64_t done) {
    if (In == nullptr) In = platform::OpenStream(Path, "rb");
    if (In == nullptr) return;
    char block[64 * 1024];
    while (Copied < done) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::int64_t>(done - Copied, sizeof block));
      const std::size_t got = std::fread(block, 1, want, In);
      if (got == 0) {
        std::clearerr(In);
        return;
      }
      if (std::fwrite(block, 1, got, stdout) != got) StandardOutputFailed();
      Copied += static_cast<std::int64_t>(got);
    }
    if (std::fflush(stdout) != 0) StandardOutputFailed();
  }

 private:
  std::string Path;
  std::FILE* In = nullptr;
  std::int64_t Copied = 0;
};

// Rounds of waiting for the transfers: a transfer's end wakes the wait at
// once; the rounds bound how long Ctrl-C, the progress line and standard
// output wait.
constexpr auto kWaitRound = std::chrono::milliseconds(100);
constexpr auto kDrawEvery = std::chrono::milliseconds(200);

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

void RunTally::Fail(ExitStatus status) {
  ++Failed;
  Worst = WorseOf(Worst, status);
}

void ShowTotal(const RunTally& tally, const CommonOptions& options) {
  if (options.Quiet) return;
  Say(std::to_string(tally.Files) + (tally.Files == 1 ? " file, " : " files, ") +
      FormatBytes(tally.Bytes) + " in " + FormatDuration(SecondsSince(tally.Started)));
}

// One file of the run, from its planning to its end.
struct Mover::Task {
  Direction Way = Direction::Get;
  FileJob Job;
  std::string What;   // "download of ...", for messages
  std::string Kept;   // where an interrupted transfer's bytes stay
  std::string Shown;  // the file's name in its line
  std::string Local;  // the file the library reads or writes
  // get: the file that the download makes or replaces.
  std::string Target;
  std::optional<std::int64_t> Had;   // get: the size of the file already there
  std::optional<std::string> Spool;  // the temporary file of standard input or output
  std::optional<std::string> Part;   // get: the new file beside the one it replaces
  std::optional<StreamOut> Out;
  bool Streams = false;  // standard input or output
  bool Resume = false;
  bool Prepared = false;
  bool Over = false;  // ended, one way or the other
  int Attempt = 0;
  std::int32_t Channel = 0;
  std::int64_t Done = 0;
  std::int64_t Total = -1;        // -1: not known
  std::int64_t DoneAtStart = -1;  // the attempt's first count: a resumed start
  Clock::time_point Began;        // the first attempt
  Clock::time_point AttemptBegan;
  Clock::time_point Due;  // when a retry may start
  bool Drew = false;
};

Mover::Mover(const ConnectOptions& connect, const CommonOptions& options, RunTally& tally)
    : Connect(connect),
      Options(options),
      Tally(tally),
      Session(std::make_unique<Connection>(connect)) {}

Mover::~Mover() {
  // Releasing the session ends whatever still runs (a failure thrown past
  // the run); then nothing writes to the files left to remove.
  Session.reset();
  for (auto& task : Tasks) {
    if (task->Prepared) Discard(*task, true);
  }
}

void Mover::Reconnect() {
  // The old connection is closed before the new one is opened. If the constructor throws, Session
  // stays null, which Run checks for before using it.
  Session.reset();
  Session = std::make_unique<Connection>(Connect);
}

void Mover::Tell(const std::string& text) {
  if (LineShown) {
    std::fputs("\r\x1b[K", stderr);
    LineShown = false;
  }
  Say(text);
}

void Mover::Note(const std::string& text) {
  if (!Options.Quiet) Tell(text);
}

void Mover::FileDone(const std::string& name, std::int64_t bytes, double seconds) {
  ++Tally.Files;
  ++Finished;
  Tally.Bytes += bytes;
  if (Several)
    Note(EscapeForTerminal(name) + ": " + FormatBytes(bytes) + " in " + FormatDuration(seconds));
}

void Mover::Download(const FileJob& job) {
  auto task = std::make_unique<Task>();
  task->Way = Direction::Get;
  task->Job = job;
  task->Streams = job.Local == "-";
  task->Shown = job.Remote;
  task->What = "download of " + job.Remote;
  task->Total = job.RemoteSize.value_or(-1);
  Tasks.push_back(std::move(task));
}

void Mover::Upload(const FileJob& job) {
  auto task = std::make_unique<Task>();
  task->Way = Direction::Put;
  task->Job = job;
  task->Streams = job.Local == "-";
  task->Shown = job.Local;
  const std::string source = task->Streams ? std::string("standard input") : job.Local;
  task->What = "upload of " + source + " to " + job.Remote;
  task->Kept = job.Remote + " keeps them";
  if (!task->Streams) task->Total = LocalSize(job.Local).value_or(-1);
  Tasks.push_back(std::move(task));
}

bool Mover::Prepare(Task& task) {
  task.Prepared = true;
  task.Began = Clock::now();
  return task.Way == Direction::Get ? PrepareDownload(task) : PrepareUpload(task);
}

bool Mover::PrepareDownload(Task& task) {
  const FileJob& job = task.Job;
  if (task.Streams) task.Spool = MakeSpoolFile();
  task.Target = task.Streams ? *task.Spool : job.Local;
  task.Kept = (task.Streams ? std::string("standard output") : task.Target) + " keeps them";
  if (!task.Streams) task.Had = CheckDownloadTarget(task.Target);
  const std::int64_t local_size = task.Had.value_or(0);

  if (Options.Continue && local_size > 0) {
    if (job.RemoteSize && local_size == *job.RemoteSize) {
      Note(task.Target + " is already complete (" + ByteCount(local_size) + ")");
      return false;
    }
    if (job.RemoteSize && local_size > *job.RemoteSize) {
      throw Failure(kLocalFile, task.Target + " is longer than " + job.Remote + " (" +
                                    ByteCount(local_size) + " against " +
                                    ByteCount(*job.RemoteSize) + "); remove it to download again");
    }
    Note("resuming " + task.Target + " from byte " + std::to_string(local_size));
    task.Resume = true;
  }
  // An existing file that is not continued is replaced only by a download
  // that succeeded (or that Ctrl-C stopped, to be continued): until then
  // the bytes go to a new file beside it. Where none can be made (a folder
  // without the right to write, a name at the length limit) the file is
  // overwritten in place.
  if (task.Had && !task.Resume)
    task.Part = platform::MakeFileBeside(platform::ResolveLinks(task.Target));
  task.Local = task.Part ? *task.Part : task.Target;
  if (task.Streams) task.Out.emplace(task.Local);
  return true;
}

void Mover::Begin(Task& task) {
  try {
    // A connection lost while nothing ran is made again for the look-ups;
    // the transfers log their own workers on.
    if (Running.empty() && (Session == nullptr || !IsConnected(Session->Handle()))) {
      try {
        Reconnect();
      } catch (const Failure& failure) {
        if (failure.Status != kCannotConnect) throw;
        AttemptFailed(task, failure.what(), FTPBRIDGE_FAILURE_CONNECTION_REFUSED);
        return;
      }
      SetMaxConnections(Session->Handle(), static_cast<std::int32_t>(Capacity));
    }
    if (!task.Prepared && !Prepare(task)) {
      Complete(task);
      return;
    }
    const ftpbridge_handle h = Session->Handle();
    // A retry continues what the attempts before it moved.
    SetResume(h, task.Resume || task.Attempt > 0 ? 1 : 0);
    std::int32_t channel = 0;
    const bool started =
        task.Way == Direction::Get
            ? DownloadFile(h, task.Job.Remote.c_str(), task.Local.c_str(), &channel)
            : UploadFile(h, task.Local.c_str(), task.Job.Remote.c_str(), &channel);
    if (!started) {
      AttemptFailed(task, Session->LastError(), getLastErrorKind(h));
      return;
    }
    task.Channel = channel;
    task.DoneAtStart = -1;
    task.Drew = false;
    task.AttemptBegan = Clock::now();
    Running.push_back(&task);
  } catch (const Failure& failure) {
    Fail(task, failure);
  }
}

// Nothing to move: the file is complete already.
void Mover::Complete(Task& task) {
  task.Over = true;
  FileDone(task.Shown, 0, 0);
  Discard(task, false);
}

void Mover::AttemptFailed(Task& task, const std::string& reason, std::int32_t kind) {
  if (task.Attempt >= Options.Retries || !IsNetworkKind(kind) || Stopping) {
    Fail(task, Failure(TransferFailureStatus(kind),
                       task.What + " failed" + (reason.empty() ? "" : ": " + OneLine(reason))));
    return;
  }
  const int wait = std::min(30, 1 << std::min(task.Attempt, 5));
  Note("retrying " + task.What + " in " + std::to_string(wait) + " s (attempt " +
       std::to_string(task.Attempt + 2) + " of " + std::to_string(Options.Retries + 1) +
       "): " + OneLine(reason));
  ++task.Attempt;
  task.Due = Clock::now() + std::chrono::seconds(wait);
  Retrying.push_back(&task);
}

// Every check of the file's transfer passed here: whatever is to follow a
// transfer that succeeded goes in this one place.
void Mover::Succeeded(Task& task, std::int64_t moved) {
  task.Over = true;
  task.Done = moved;
  if (task.Out) task.Out->CopyUpTo(moved);
  if (task.Part) {
    if (!platform::MoveOver(*task.Part, platform::ResolveLinks(task.Target))) {
      throw Failure(kLocalFile, "cannot replace " + task.Target + ": " + std::strerror(errno));
    }
    task.Part.reset();
  }
  Discard(task, false);
  if (task.Way == Direction::Get) {
    KeepDownloadTime(*Session, task.Job.Remote, task.Job.Local, Options);
  } else {
    KeepUploadTime(*Session, task.Job.Local, task.Job.Remote, Options);
  }
  FileDone(task.Shown, moved, SecondsSince(task.Began));
}

void Mover::Fail(Task& task, const Failure& failure) {
  task.Over = true;
  if (task.Prepared) Discard(task, true);
  Tally.Fail(failure.Status);
  ++Finished;
  if (Several) {
    Tell(failure.what());
  } else {
    SingleFailure = failure;
  }
}

void Mover::Discard(Task& task, bool failed) {
  task.Out.reset();
  if (task.Part) platform::RemoveFile(*task.Part);
  if (task.Spool) platform::RemoveFile(*task.Spool);
  task.Part.reset();
  task.Spool.reset();
  // An empty file that this run made would only look like a download to
  // resume next time.
  if (failed && task.Way == Direction::Get && !task.Streams && !task.Had &&
      LocalSize(task.Target).value_or(-1) == 0) {
    platform::RemoveFile(task.Target);
  }
  // Nothing is left to clean up.
  task.Prepared = false;
}

// Ctrl-C stopped the task: a download keeps what arrived, for --continue.
void Mover::Stopped(Task& task) {
  task.Over = true;
  if (task.Way == Direction::Get && task.Part && LocalSize(*task.Part).value_or(0) > 0) {
    if (platform::MoveOver(*task.Part, platform::ResolveLinks(task.Target))) task.Part.reset();
  }
  Discard(task, true);
}

void Mover::Ended(Task& task, std::int32_t status, std::int64_t done) {
  Running.erase(std::find(Running.begin(), Running.end(), &task));
  if (status >= 0) task.Done = done;
  if (Show && !Several && (task.Drew || status == FTPBRIDGE_STATUS_SUCCEEDED)) Draw(true);
  if (status == FTPBRIDGE_STATUS_SUCCEEDED) {
    try {
      Succeeded(task, done);
    } catch (const Failure& failure) {
      Fail(task, failure);
    }
    return;
  }
  if (Stopping) {
    Stopped(task);
    return;
  }
  const ftpbridge_handle h = Session->Handle();
  std::string reason = status < 0 ? "the library lost track of the transfer" : LastErrorOf(h);
  const std::int32_t kind = status < 0 ? FTPBRIDGE_FAILURE_OTHER : getLastErrorKind(h);
  if (reason.empty()) reason = "status " + std::to_string(status);
  AttemptFailed(task, reason, kind);
}

void Mover::Refresh() {
  const std::vector<Task*> running = Running;
  for (Task* task : running) {
    std::int64_t done = 0, remaining = 0;
    const std::int32_t status = getBytes64(Session->Handle(), &done, &remaining, task->Channel);
    if (status == FTPBRIDGE_STATUS_DOWNLOADING || status == FTPBRIDGE_STATUS_UPLOADING) {
      task->Done = done;
      // The total is known once the transfer has asked the remote size.
      if (remaining > 0 || done > 0) task->Total = done + remaining;
      if (task->DoneAtStart < 0) task->DoneAtStart = done;
      if (task->Out) task->Out->CopyUpTo(done);
    } else {
      Ended(*task, status, done);
    }
  }
}

void Mover::Draw(bool finished) {
  if (!Several) {
    // The one file's own line; the rate counts only what this attempt
    // moved, not a resumed file's start.
    if (Tasks.empty()) return;
    Task* const task = Tasks.front().get();
    if (!finished && task->Total <= 0 && task->Done == 0) return;
    DrawProgress(task->Done, std::max<std::int64_t>(task->Total, 0),
                 SecondsSince(task->AttemptBegan), finished,
                 std::max<std::int64_t>(task->DoneAtStart, 0));
    task->Drew = true;
    return;
  }
  // One line for the run: files ended of all, and the bytes of them all.
  ProgressFigures f;
  std::int64_t at_start = 0;
  bool all_known = true;
  for (const auto& task : Tasks) {
    f.Done += task->Done;
    at_start += std::max<std::int64_t>(task->DoneAtStart, 0);
    if (task->Total < 0) all_known = false;
    f.Total += std::max<std::int64_t>(task->Total, 0);
  }
  if (!all_known) f.Total = 0;
  f.ElapsedSeconds = SecondsSince(RunStarted);
  f.Finished = finished;
  if (f.ElapsedSeconds > 0.2 || finished) {
    f.BytesPerSecond = static_cast<double>(f.Done - at_start) / std::max(f.ElapsedSeconds, 1e-3);
  }
  const std::string head =
      std::to_string(Finished) + "/" + std::to_string(Tasks.size()) + " files  ";
  const int columns = TerminalColumns(platform::StandardError());
  const std::string line =
      head + ProgressLine(f, std::max(20, columns - static_cast<int>(head.size())));
  std::fprintf(stderr, "\r%s\x1b[K%s", line.c_str(), finished ? "\n" : "");
  std::fflush(stderr);
  LineShown = !finished;
}

void Mover::Run() {
  bool streams = false;
  for (const auto& task : Tasks) streams = streams || task->Streams;
  // Standard input and output go one file at a time, in order.
  Capacity = streams ? 1 : static_cast<std::size_t>(std::clamp(Options.Parallel, 1, 64));
  const std::size_t capacity = Capacity;
  SetMaxConnections(Session->Handle(), static_cast<std::int32_t>(capacity));
  Show = !Options.Quiet && !Options.Verbose && IsTerminal(platform::StandardError());
  // Standard input is read to its end before Ctrl-C is caught: until then
  // Ctrl-C ends the program at once.
  for (const auto& task : Tasks) {
    if (task->Way != Direction::Put || !task->Streams) continue;
    try {
      if (!Prepare(*task)) Complete(*task);
    } catch (const Failure& failure) {
      Fail(*task, failure);
    }
  }
  platform::InterruptCatcher catcher;
  RunStarted = Clock::now();
  Clock::time_point last_draw = RunStarted;
  std::size_t next = 0;

  for (;;) {
    if (!Stopping && platform::InterruptRequested()) {
      Stopping = true;
      for (Task* task : Running) stopChannel(Session->Handle(), task->Channel);
      for (Task* task : Retrying) Stopped(*task);
      Retrying.clear();
    }
    while (!Stopping && Running.size() < capacity) {
      // A retry that is due goes first, then the next file in order.
      const auto due = std::find_if(Retrying.begin(), Retrying.end(),
                                    [](const Task* t) { return t->Due <= Clock::now(); });
      Task* task = nullptr;
      if (due != Retrying.end()) {
        task = *due;
        Retrying.erase(due);
      } else if (next < Tasks.size() && (!streams || Retrying.empty())) {
        task = Tasks[next++].get();
      } else {
        break;
      }
      if (!task->Over) Begin(*task);
    }
    if (Running.empty()) {
      if (Stopping || (next >= Tasks.size() && Retrying.empty())) break;
      if (Retrying.empty()) continue;
      // Only retries wait: until the first is due, Ctrl-C still heard.
      Clock::time_point first = Retrying.front()->Due;
      for (const Task* t : Retrying) first = std::min(first, t->Due);
      std::this_thread::sleep_for(std::min<Clock::duration>(
          kWaitRound, std::max<Clock::duration>(first - Clock::now(), {})));
      continue;
    }

    const std::int32_t ended =
        waitAnyChannel(Session->Handle(), static_cast<std::int32_t>(kWaitRound.count()));
    if (ended > 0) {
      const auto found = std::find_if(Running.begin(), Running.end(),
                                      [&](const Task* t) { return t->Channel == ended; });
      std::int64_t done = 0, remaining = 0;
      const std::int32_t status = getBytes64(Session->Handle(), &done, &remaining, ended);
      if (found != Running.end()) Ended(**found, status, done);
    } else {
      Refresh();
    }
    if (Show && Clock::now() - last_draw >= kDrawEvery && !Running.empty()) {
      Draw(false);
      last_draw = Clock::now();
    }
  }
  if (Show && Several && Finished > 0) Draw(true);

  if (Stopping) {
    if (!Several) {
      const Task& task = *Tasks.front();
      throw Failure(kInterrupted, "interrupted after " + ByteCount(task.Done) + "; " + task.Kept +
                                      ": run the same command again with --continue to resume");
    }
    std::int64_t moved = 0;
    for (const auto& task : Tasks) moved += task->Done;
    throw Failure(kInterrupted, "interrupted after " + std::to_string(Finished) +
                                    (Finished == 1 ? " file" : " files") + " and " +
                                    FormatBytes(moved) +
                                    "; what arrived is kept: run the same command again with "
                                    "--continue to resume");
  }
  if (SingleFailure) throw *SingleFailure;
}
namespace {

// Standard input into a file the library can upload, with the bytes and the
// rate shown as they come (the size is not known).
std::string SpoolStandardInput(const std::string& path, bool show) {
  platform::BinaryStandardStreams();
  std::FILE* in = stdin;
  std::FILE* spool = platform::OpenStream(path, "wb");
  if (spool == nullptr) {
    throw Failure(kLocalFile, "cannot write " + path + ": " + std::strerror(errno));
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  Clock::time_point last_draw = started;
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
  std::int64_t total = 0;
  char block[64 * 1024];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, in);
    if (got == 0) break;
    if (std::fwrite(block, 1, got, spool) != got) {
      std::fclose(spool);
      throw Failure(kLocalFile, "cannot write " + path + ": " + std::strerror(errno));
    }
    total += static_cast<std::int64_t>(got);
    if (show && Clock::now() - last_draw >= std::chrono::milliseconds(200)) {
      DrawProgress(total, 0, seconds(), false);
      last_draw = Clock::now();
    }
  }
  const bool read_failed = std::ferror(in) != 0;
  if (std::fclose(spool) != 0 || read_failed) {
    throw Failure(kLocalFile, std::string("cannot read standard input: ") + std::strerror(errno));
  }
  if (show) DrawProgress(total, 0, seconds(), true);
  return path;
}

}  // namespace

bool Mover::PrepareUpload(Task& task) {
  const FileJob& job = task.Job;
  task.Local = job.Local;
  if (task.Streams) {
    task.Spool = MakeSpoolFile();
    const bool show = !Options.Quiet && IsTerminal(platform::StandardError());
    task.Local = SpoolStandardInput(*task.Spool, show);
  }
  const std::int64_t local_size = CheckUploadSource(task.Local);
  task.Total = local_size;

  if (Options.Continue) {
    std::optional<std::int64_t> remote_size = job.RemoteSize;
    if (!remote_size) remote_size = Session->Find(job.Remote).Size;
    if (remote_size && *remote_size > 0) {
      if (*remote_size == local_size) {
        Note(job.Remote + " is already complete (" + ByteCount(local_size) + ")");
        return false;
      }
      if (*remote_size > local_size) {
        throw Failure(kRefused, job.Remote + " is longer than " + job.Local + " (" +
                                    ByteCount(*remote_size) + " against " + ByteCount(local_size) +
                                    "); remove it first (ftpbridge rm)");
      }
      Note("resuming " + job.Remote + " from byte " + std::to_string(*remote_size));
      task.Resume = true;
    }
  }
  return true;
}

}  // namespace cli
