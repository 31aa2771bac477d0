#include "MirrorCommand.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "CommandSupport.h"
#include "Connection.h"
#include "Failure.h"
#include "MirrorPlan.h"
#include "MirrorSlots.h"
#include "MirrorTrees.h"
#include "Names.h"
#include "Platform.h"
#include "Progress.h"
#include "Terminal.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
using namespace mirror;

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 &&
         (path.back() == '/' || (platform::kWindowsNames && path.back() == '\\')))
    path.pop_back();
  return path;
}

std::string Shown(const std::string& text) { return "'" + EscapeForTerminal(text) + "'"; }

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return EscapeForTerminal(text);
}

class MirrorRun {
 public:
  MirrorRun(const MirrorOptions& mirror, const CommonOptions& options, Connection& remote,
            std::string remote_top, std::string local_top)
      : Mirror(mirror),
        Options(options),
        Remote(remote),
        RemoteTop(std::move(remote_top)),
        LocalTop(std::move(local_top)) {
    Notes.Note = [this](const std::string& text) {
      if (!Options.Quiet) Say(text);
    };
    Notes.Refusal = [this](const std::string& text) {
      Say(text);
      Worse(kRefused);
    };
  }

  int Run() {
    ReadTrees();
    PlanOptions plan;
    plan.Delete = Mirror.Delete;
    plan.SourceComplete = Source.Complete;
    plan.TargetTimeIsSet = !Mirror.Upload && !Options.NoTimes;
    plan.Excludes = Mirror.Excludes;
    if (Mirror.Delete && !Source.Complete) {
      Say("--delete: nothing is deleted, as the source could not be listed whole");
    }
    const std::vector<Action> actions = PlanMirror(Source.Entries, Target.Entries, plan);
    for (const Action& action : actions) {
      if (action.What != Step::Conflict) continue;
      Say(Shown(action.Path) +
          " is a file on one side and a folder (or a link) on the other: "
          "left alone");
      Worse(kRefused);
    }
    if (Mirror.DryRun) {
      if (!TargetExists) std::printf("mkdir .\n");
      for (const Action& action : actions) {
        if (action.What == Step::Conflict) continue;
        std::printf("%s %s\n", StepWord(action.What, Mirror.Upload),
                    EscapeForTerminal(action.Path).c_str());
      }
      return Worst;
    }
    Execute(actions);
    return Worst;
  }

 private:
  void Worse(ExitStatus status) { Worst = WorseOf(Worst, status); }
  void Verbose(const std::string& text) const {
    if (Options.Verbose) Say(text);
  }
  std::string RemoteOf(const std::string& path) const { return JoinRemote(RemoteTop, path); }
  std::string LocalOf(const std::string& path) const { return LocalTop + "/" + path; }
  // The file's path as messages name it: its source side.
  std::string SourceOf(const std::string& path) const {
    return Mirror.Upload ? LocalOf(path) : RemoteOf(path);
  }

  void ReadTrees() {
    std::error_code error;
    const fs::file_status local = fs::status(LocalPath(LocalTop), error);
    if (Mirror.Upload) {
      if (!fs::is_directory(local)) throw Failure(kLocalFile, "no such local folder: " + LocalTop);
      Source = ListLocalTree(LocalTop, Mirror.Excludes, true, Notes);
      TargetExists = Remote.ChangeDirectory(RemoteTop);
      if (TargetExists) Target = ListRemoteTree(Remote, RemoteTop, Mirror.Excludes, Notes);
    } else {
      if (!Remote.ChangeDirectory(RemoteTop)) {
        throw Failure(kNoSuchRemote, "no such remote folder: " + RemoteTop + Remote.Because());
      }
      Source = ListRemoteTree(Remote, RemoteTop, Mirror.Excludes, Notes);
      TargetExists = fs::is_directory(local);
      if (!TargetExists && fs::exists(local)) {
        throw Failure(kLocalFile, LocalTop + " is not a folder");
      }
      if (TargetExists) Target = ListLocalTree(LocalTop, Mirror.Excludes, false, Notes);
    }
    // Files of the same size are told apart by their times, which a LIST
    // line gives only roughly: the server is asked for the exact ones.
    for (auto& [path, entry] : Source.Entries) {
      if (entry.Type != Kind::File) continue;
      const auto there = Target.Entries.find(path);
      if (there == Target.Entries.end() || there->second.Type != Kind::File ||
          there->second.Size != entry.Size) {
        continue;
      }
      RefineRemoteTime(Remote, RemoteOf(path), Mirror.Upload ? there->second : entry);
    }
  }

  void MakeFolder(const std::string& path) {
    Verbose("mkdir " + EscapeForTerminal(path));
    if (Mirror.Upload) {
      if (!MakeDirectory(Remote.Handle(), RemoteOf(path).c_str())) {
        Say("the server refused to create " + Shown(RemoteOf(path)) + Remote.Because());
        Worse(kRefused);
      }
      return;
    }
    std::error_code error;
    fs::create_directory(LocalPath(LocalOf(path)), error);
    if (error) {
      Say("cannot make the folder " + Shown(LocalOf(path)) + ": " + error.message());
      Worse(kLocalFile);
    }
  }

  void Remove(const Action& action) {
    Verbose("delete " + EscapeForTerminal(action.Path));
    if (Mirror.Upload) {
      const std::string path = RemoteOf(action.Path);
      const bool removed = action.What == Step::DeleteFolder
                               ? RemoveDir(Remote.Handle(), path.c_str())
                               : Delete(Remote.Handle(), path.c_str());
      if (!removed) {
        Say("the server refused to delete " + Shown(path) + Remote.Because());
        Worse(kRefused);
      } else {
        ++Deleted;
      }
      return;
    }
    std::error_code error;
    fs::remove(LocalPath(LocalOf(action.Path)), error);
    if (error) {
      Say("cannot delete " + Shown(LocalOf(action.Path)) + ": " + error.message());
      Worse(kLocalFile);
    } else {
      ++Deleted;
    }
  }

  bool Start(TransferSlots& slots, std::size_t tag, const std::string& path) {
    Verbose(std::string(Mirror.Upload ? "put " : "get ") + EscapeForTerminal(path));
    std::string reason;
    bool started;
    if (Mirror.Upload) {
      started = slots.StartUpload(tag, LocalOf(path), RemoteOf(path), &reason);
    } else {
      // The time the local copy gets, exact where the server tells it.
      if (!Options.NoTimes) RefineRemoteTime(Remote, RemoteOf(path), Source.Entries[path]);
      started = slots.StartDownload(tag, RemoteOf(path), LocalOf(path), &reason);
    }
    if (!started) Failed(path, reason);
    return started;
  }

  void Failed(const std::string& path, const std::string& reason) {
    Say(std::string(Mirror.Upload ? "upload of " : "download of ") + Shown(SourceOf(path)) +
        " failed" + (reason.empty() ? "" : ": " + OneLine(reason)));
    Worse(kRefused);
  }

  void Ended(const TransferEnd& end, const std::string& path) {
    if (end.Status != FTPBRIDGE_STATUS_SUCCEEDED) {
      Failed(path, end.Reason);
      return;
    }
    ++Copied;
    CopiedBytes += end.Done;
    const Entry& source = Source.Entries[path];
    if (!source.Modified || Options.NoTimes) return;
    if (!Mirror.Upload) {
      if (!SetLocalTime(LocalOf(path), *source.Modified)) {
        Notes.Note("cannot set the time of " + Shown(LocalOf(path)));
      }
      return;
    }
    if (!RemoteTimesSet) return;
    if (!ftpbridge_SetFileTime(Remote.Handle(), RemoteOf(path).c_str(), *source.Modified)) {
      // Most likely the server sets no times at all: asked once per run.
      RemoteTimesSet = false;
      Verbose("the server does not set file times" + Remote.Because() +
              ": files of the same size that are not older count as copies");
    }
  }

  void Execute(const std::vector<Action>& actions) {
    if (!TargetExists) {
      if (Mirror.Upload) {
        MakeRemoteFolders(Remote, RemoteTop);
      } else {
        std::error_code error;
        fs::create_directories(LocalPath(LocalTop), error);
        if (error) {
          throw Failure(kLocalFile,
                        "cannot make the folder " + Shown(LocalTop) + ": " + error.message());
        }
      }
    }
    std::vector<std::string> copies;
    std::int64_t total_bytes = 0;
    for (const Action& action : actions) {
      if (action.What == Step::MakeFolder) MakeFolder(action.Path);
      if (action.What != Step::Transfer) continue;
      copies.push_back(action.Path);
      total_bytes += std::max<std::int64_t>(Source.Entries[action.Path].Size, 0);
    }
    RunTransfers(copies, total_bytes);
    for (const Action& action : actions) {
      if (action.What == Step::Delete || action.What == Step::DeleteFolder) Remove(action);
    }
    if (!Options.Quiet) {
      Say("copied " + std::to_string(Copied) + (Copied == 1 ? " file (" : " files (") +
          FormatBytes(CopiedBytes) + "), deleted " + std::to_string(Deleted) + ", " +
          std::to_string(Source.Entries.size()) + " in the source");
    }
  }

  void RunTransfers(const std::vector<std::string>& copies, std::int64_t total_bytes) {
    using Clock = std::chrono::steady_clock;
    if (copies.empty()) return;
    const bool show = !Options.Quiet && !Options.Verbose && IsTerminal(platform::StandardError());
    const Clock::time_point started = Clock::now();
    Clock::time_point last_draw = started;
    std::size_t finished = 0;
    std::int64_t finished_bytes = 0;
    auto draw = [&](TransferSlots& slots, bool last) {
      ProgressFigures figures;
      figures.Done = finished_bytes + slots.RunningBytes();
      figures.Total = total_bytes;
      figures.ElapsedSeconds = std::chrono::duration<double>(Clock::now() - started).count();
      figures.Finished = last;
      if (figures.ElapsedSeconds > 0.2 || last) {
        figures.BytesPerSecond = static_cast<double>(figures.Done) / figures.ElapsedSeconds;
      }
      const std::string head =
          std::to_string(finished) + "/" + std::to_string(copies.size()) + " files  ";
      const int columns = TerminalColumns(platform::StandardError());
      const std::string line =
          head + ProgressLine(figures, std::max(20, columns - static_cast<int>(head.size())));
      std::fprintf(stderr, "\r%s\x1b[K%s", line.c_str(), last ? "\n" : "");
      std::fflush(stderr);
    };

    platform::InterruptCatcher catcher;
    TransferSlots slots(Remote.Handle(), Mirror.Parallel);
    std::size_t next = 0;
    bool stopping = false;
    while (next < copies.size() || !slots.Idle()) {
      if (!stopping && platform::InterruptRequested()) {
        slots.StopAll();
        stopping = true;
      }
      while (!stopping && next < copies.size() && slots.HasRoom()) {
        const std::size_t tag = next++;
        if (!Start(slots, tag, copies[tag])) ++finished;
      }
      if (auto end = slots.WaitForEnd(std::chrono::milliseconds(100))) {
        ++finished;
        if (end->Status == FTPBRIDGE_STATUS_SUCCEEDED) finished_bytes += end->Done;
        if (!stopping) Ended(*end, copies[end->Tag]);
      }
      if (show && Clock::now() - last_draw >= std::chrono::milliseconds(200)) {
        draw(slots, false);
        last_draw = Clock::now();
      }
    }
    if (show) draw(slots, true);
    if (stopping) {
      throw Failure(kInterrupted, "interrupted after " + std::to_string(Copied) +
                                      " files; the same command again goes on from there");
    }
  }

  const MirrorOptions& Mirror;
  const CommonOptions& Options;
  Connection& Remote;
  const std::string RemoteTop;
  const std::string LocalTop;
  WalkNotes Notes;
  Listing Source;
  Listing Target;
  bool TargetExists = false;
  bool RemoteTimesSet = true;
  ExitStatus Worst = kSuccess;
  int Copied = 0;
  int Deleted = 0;
  std::int64_t CopiedBytes = 0;
};

}  // namespace

int RunMirror(const MirrorOptions& mirror, const CommonOptions& options) {
  if (mirror.Parallel < 1 || mirror.Parallel > 64) {
    throw Failure(kUsage, "--parallel must be 1 to 64");
  }
  const std::string& url_text = mirror.Upload ? mirror.Target : mirror.Source;
  const std::string& local_text = mirror.Upload ? mirror.Source : mirror.Target;
  const FtpUrl url = ParseUrlArgument(url_text);
  if (local_text.empty()) throw Failure(kUsage, "the local folder is empty");
  Connection remote(PrepareConnection(url, options));
  const std::string remote_top = WithoutTrailingSlashes(remote.PathOf(url));
  MirrorRun run(mirror, options, remote, remote_top, WithoutTrailingSlashes(local_text));
  return run.Run();
}

}  // namespace cli
