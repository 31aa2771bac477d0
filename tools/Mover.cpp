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

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return EscapeForTerminal(text);
}

// Removes a temporary file when the job is over, whichever way it ends.
struct TemporaryFile {
  explicit TemporaryFile(std::optional<std::string> path) : Path(std::move(path)) {}
  ~TemporaryFile() {
    if (Path) platform::RemoveFile(*Path);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  std::optional<std::string> Path;
};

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

}  // namespace

Mover::Mover(const ConnectOptions& connect, const CommonOptions& options)
    : Connect(connect), Options(options), Session(std::make_unique<Connection>(connect)) {}

void Mover::Note(const std::string& text) const {
  if (!Options.Quiet) Say(text);
}

void Mover::FileDone(const std::string& name, std::int64_t bytes, double seconds) {
  ++Files;
  Bytes += bytes;
  if (Several)
    Note(EscapeForTerminal(name) + ": " + FormatBytes(bytes) + " in " + FormatDuration(seconds));
}

void Mover::Finish() {
  if (!Several) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
  Note(std::to_string(Files) + (Files == 1 ? " file, " : " files, ") + FormatBytes(Bytes) + " in " +
       FormatDuration(seconds));
}

void Mover::Reconnect() {
  Session.reset();
  Session = std::make_unique<Connection>(Connect);
}

std::int64_t Mover::Run(Direction direction, const FileJob& job, const std::string& local,
                        const std::string& what, const std::string& kept,
                        const std::function<void(std::int64_t)>& on_poll) {
  const bool show = !Options.Quiet && !Options.Verbose && IsTerminal(platform::StandardError());
  for (int attempt = 0;; ++attempt) {
    std::string reason;
    // A connection that could not be made again is a network failure.
    std::int32_t kind = FTPBRIDGE_FAILURE_OTHER;
    if (Session == nullptr || !IsConnected(Session->Handle())) {
      try {
        Reconnect();
      } catch (const Failure& failure) {
        if (failure.Status != kCannotConnect || attempt > Options.Retries) throw;
        reason = failure.what();
      }
    }
    if (reason.empty()) {
      const ftpbridge_handle h = Session->Handle();
      // A retry continues what the attempts before it moved.
      if (attempt > 0) SetResume(h, 1);
      std::int32_t channel = 0;
      const bool started = direction == Direction::Get
                               ? DownloadFile(h, job.Remote.c_str(), local.c_str(), &channel)
                               : UploadFile(h, local.c_str(), job.Remote.c_str(), &channel);
      if (started) {
        const TransferOutcome outcome = FollowChannel(h, channel, show, on_poll);
        if (outcome.Interrupted) {
          throw Failure(kInterrupted, "interrupted after " + ByteCount(outcome.Done) + "; " + kept +
                                          ": run the same command again with --continue to "
                                          "resume");
        }
        if (outcome.Status == FTPBRIDGE_STATUS_SUCCEEDED) {
          FileDone(direction == Direction::Get ? job.Remote : job.Local, outcome.Done,
                   outcome.Seconds);
          return outcome.Done;
        }
        reason = outcome.Status < 0 ? "the library lost track of the transfer" : LastErrorOf(h);
        if (outcome.Status >= 0) kind = getLastErrorKind(h);
        if (reason.empty()) reason = "status " + std::to_string(outcome.Status);
      } else {
        reason = Session->LastError();
        kind = getLastErrorKind(h);
      }
    }
    if (attempt >= Options.Retries || !IsNetworkKind(kind)) {
      throw Failure(TransferFailureStatus(kind),
                    what + " failed" + (reason.empty() ? "" : ": " + OneLine(reason)));
    }
    const int wait = std::min(30, 1 << std::min(attempt, 5));
    Note("retrying " + what + " in " + std::to_string(wait) + " s (attempt " +
         std::to_string(attempt + 2) + " of " + std::to_string(Options.Retries + 1) +
         "): " + OneLine(reason));
    std::this_thread::sleep_for(std::chrono::seconds(wait));
  }
}

void Mover::Download(const FileJob& job) {
  const bool to_stdout = job.Local == "-";
  TemporaryFile spool(to_stdout ? std::optional<std::string>(MakeSpoolFile()) : std::nullopt);
  const std::string target = to_stdout ? *spool.Path : job.Local;
  const std::optional<std::int64_t> had =
      to_stdout ? std::optional<std::int64_t>() : CheckDownloadTarget(target);
  const std::int64_t local_size = had.value_or(0);

  bool resume = false;
  if (Options.Continue && local_size > 0) {
    if (job.RemoteSize && local_size == *job.RemoteSize) {
      Note(target + " is already complete (" + ByteCount(local_size) + ")");
      FileDone(job.Remote, 0, 0);
      return;
    }
    if (job.RemoteSize && local_size > *job.RemoteSize) {
      throw Failure(kLocalFile, target + " is longer than " + job.Remote + " (" +
                                    ByteCount(local_size) + " against " +
                                    ByteCount(*job.RemoteSize) + "); remove it to download again");
    }
    Note("resuming " + target + " from byte " + std::to_string(local_size));
    resume = true;
  }
  SetResume(Session->Handle(), resume ? 1 : 0);

  // An existing file that is not continued is replaced only by a download
  // that succeeded (or that Ctrl-C stopped, to be continued): until then
  // the bytes go to a new file beside it. Where none can be made (a folder
  // without the right to write, a name at the length limit) the file is
  // overwritten in place.
  std::optional<std::string> part;
  if (had && !resume) part = platform::MakeFileBeside(platform::ResolveLinks(target));
  TemporaryFile unfinished(part);
  const std::string local = part ? *part : target;

  std::optional<StreamOut> out;
  if (to_stdout) out.emplace(local);
  auto pump = [&](std::int64_t done) {
    if (out) out->CopyUpTo(done);
  };
  auto take_part = [&] {
    if (!part) return;
    if (!platform::MoveOver(*part, platform::ResolveLinks(target))) {
      throw Failure(kLocalFile, "cannot replace " + target + ": " + std::strerror(errno));
    }
    unfinished.Path.reset();
  };
  try {
    const std::int64_t moved =
        Run(Direction::Get, job, local, "download of " + job.Remote,
            (to_stdout ? std::string("standard output") : target) + " keeps them", pump);
    if (out) out->CopyUpTo(moved);
    take_part();
    KeepDownloadTime(*Session, job.Remote, job.Local, Options);
  } catch (const Failure& failure) {
    if (failure.Status == kInterrupted && LocalSize(local).value_or(0) > 0) take_part();
    // An empty file that this run made would only look like a download to
    // resume next time.
    if (!to_stdout && !had && LocalSize(target).value_or(-1) == 0) platform::RemoveFile(target);
    throw;
  } catch (...) {
    if (!to_stdout && !had && LocalSize(target).value_or(-1) == 0) platform::RemoveFile(target);
    throw;
  }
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

void Mover::Upload(const FileJob& job) {
  const bool from_stdin = job.Local == "-";
  TemporaryFile spool(from_stdin ? std::optional<std::string>(MakeSpoolFile()) : std::nullopt);
  std::string local = job.Local;
  if (from_stdin) {
    const bool show = !Options.Quiet && IsTerminal(platform::StandardError());
    local = SpoolStandardInput(*spool.Path, show);
  }
  const std::int64_t local_size = CheckUploadSource(local);

  bool resume = false;
  if (Options.Continue) {
    std::optional<std::int64_t> remote_size = job.RemoteSize;
    if (!remote_size) remote_size = Session->Find(job.Remote).Size;
    if (remote_size && *remote_size > 0) {
      if (*remote_size == local_size) {
        Note(job.Remote + " is already complete (" + ByteCount(local_size) + ")");
        FileDone(job.Local, 0, 0);
        return;
      }
      if (*remote_size > local_size) {
        throw Failure(kRefused, job.Remote + " is longer than " + job.Local + " (" +
                                    ByteCount(*remote_size) + " against " + ByteCount(local_size) +
                                    "); remove it first (ftpbridge rm)");
      }
      Note("resuming " + job.Remote + " from byte " + std::to_string(*remote_size));
      resume = true;
    }
  }
  SetResume(Session->Handle(), resume ? 1 : 0);
  const std::string source = from_stdin ? std::string("standard input") : job.Local;
  Run(Direction::Put, job, local, "upload of " + source + " to " + job.Remote,
      job.Remote + " keeps them", {});
  KeepUploadTime(*Session, job.Local, job.Remote, Options);
}

}  // namespace cli
