// get and put: which files a command line names, and where each one goes.
#include <algorithm>
#include <cctype>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "Failure.h"
#include "LocalFiles.h"
#include "Mover.h"
#include "Names.h"
#include "Platform.h"

namespace cli {

namespace {

// ftp://, ftpes:// or ftps://, in any letter case.
bool IsUrl(const std::string& text) {
  std::string head = text.substr(0, 8);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head.rfind("ftp://", 0) == 0 || head.rfind("ftpes://", 0) == 0 ||
         head.rfind("ftps://", 0) == 0;
}

bool HasGlob(const std::string& name) { return name.find_first_of("*?[") != std::string::npos; }

// Stops at one character, so "/pub//" becomes "/pub" but the root "/" stays "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A local name for a remote entry; Failure when the server's name cannot
// be one (a drive, a device, "..": it would land outside the folder).
std::string LocalName(const std::string& remote) {
  // A folder's name may come with a slash at its end, which has to go before the name is checked
  // as a single local name.
  auto name = LocalNameFor(WithoutTrailingSlash(remote), platform::kWindowsNames);
  if (!name) {
    throw Failure(kLocalFile, "the remote name " + EscapeForTerminal(remote) +
                                  " cannot be a local file name here");
  }
  return *name;
}

// The current folder adds no prefix: "." and "a.txt" give "a.txt", not "./a.txt".
std::string LocalJoin(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return JoinPath(folder, name);
}

// Called while jobs are still being planned, so a Failure here ends the run before the first file
// is fetched.
void MakeLocalFolder(const std::string& path) {
  if (!platform::MakeFolder(path)) {
    throw Failure(kLocalFile, "cannot create the local folder " + path);
  }
}

// What a get command line names: the files to fetch, and how many listed
// entries were skipped for their names.
struct DownloadPlan {
  std::vector<FileJob> Jobs;
  int Skipped = 0;
};

// A listed entry is fetched only under a plain name that can be a local file
// name here: anything else would be fetched from, or written to, somewhere
// outside the folder asked for. Such an entry is told on standard error and
// counted, and the rest goes on.
bool Acceptable(const RemoteEntry& e, const std::string& folder, DownloadPlan& plan) {
  std::optional<std::string> why;
  if (e.NameCut) {
    why = "longer than a listing row holds";
  } else {
    why = WhyNotPlainName(e.Name);
  }
  if (!why && !LocalNameFor(e.Name, platform::kWindowsNames)) {
    why = "cannot be a local file name here";
  }
  if (!why) return true;
  Say("skipped the entry \"" + EscapeForTerminal(e.Name) + "\" of " + EscapeForTerminal(folder) +
      ": " + *why);
  ++plan.Skipped;
  return false;
}

// The remote folder's files into jobs, its folders walked in turn; local
// folders are made on the way.
void PlanFolderDownload(Connection& remote, const std::string& folder, const std::string& local,
                        DownloadPlan& plan) {
  MakeLocalFolder(local);
  if (!remote.ChangeDirectory(folder)) {
    throw Failure(kNoSuchRemote, "cannot enter the remote folder " + folder + remote.Because());
  }
  // Listing the working folder spares servers that split LIST's argument
  // at blanks.
  for (const RemoteEntry& e : remote.List("")) {
    if (!Acceptable(e, folder, plan)) continue;
    const std::string path = JoinPath(folder, e.Name);
    if (e.IsFolder()) {
      PlanFolderDownload(remote, path, LocalJoin(local, e.Name), plan);
    } else {
      plan.Jobs.push_back(FileJob{path, LocalJoin(local, e.Name), e.KnownSize()});
    }
  }
}

// What one URL of get names, as jobs. target is the local folder the files
// go into, or (for a single file) the local file.
void PlanDownload(Connection& remote, const std::string& path, const std::string& target,
                  bool target_is_folder, const CommonOptions& options, DownloadPlan& plan) {
  const std::string name = BaseName(path);
  if (HasGlob(name)) {
    const std::string folder = ParentOf(path);
    if (!remote.ChangeDirectory(folder)) {
      throw Failure(kNoSuchRemote, "no such remote folder: " + folder);
    }
    std::size_t matched = 0;
    for (const RemoteEntry& e : remote.List("")) {
      if (!GlobMatch(name, e.Name)) continue;
      if (e.IsFolder() && !options.Recursive) continue;
      ++matched;
      if (!Acceptable(e, folder, plan)) continue;
      const std::string entry_path = JoinPath(folder, e.Name);
      const std::string local = target == "-" ? "-" : LocalJoin(target, e.Name);
      if (e.IsFolder()) {
        PlanFolderDownload(remote, entry_path, local, plan);
      } else {
        plan.Jobs.push_back(FileJob{entry_path, local, e.KnownSize()});
      }
    }
    if (matched == 0) throw Failure(kNoSuchRemote, "no remote file matches " + path);
    return;
  }

  const RemoteLookup found = remote.Find(path);
  switch (found.Kind) {
    case RemoteKind::Folder:
      if (!options.Recursive)
        throw Failure(kNoSuchRemote, path + " is a folder, not a file (-r gets folders)");
      {
        const std::string base = BaseName(WithoutTrailingSlash(path));
        std::string local = target;
        if (target == "-") throw Failure(kUsage, "a folder cannot go to standard output");
        if (target_is_folder && !base.empty() && base != "/") {
          local = LocalJoin(target, LocalName(base));
        }
        PlanFolderDownload(remote, path, local, plan);
      }
      return;
    case RemoteKind::FolderMissing:
      throw Failure(kNoSuchRemote, "no such remote folder: " + ParentOf(path));
    case RemoteKind::Missing: throw Failure(kNoSuchRemote, "no such remote file: " + path);
    case RemoteKind::File:
    case RemoteKind::Unknown: break;
  }
  std::string local = target;
  if (target != "-" && target_is_folder) local = LocalJoin(target, LocalName(path));
  plan.Jobs.push_back(FileJob{path, local, found.Size});
}

// The URLs of a run, by server (and logon) in the order each first came:
// each server's files go over one logon of their own.
std::vector<std::vector<FtpUrl>> ByServer(const std::vector<std::string>& texts) {
  std::vector<std::vector<FtpUrl>> groups;
  for (const std::string& text : texts) {
    FtpUrl url = ParseUrlArgument(text);
    auto same = std::find_if(groups.begin(), groups.end(), [&](const std::vector<FtpUrl>& group) {
      const FtpUrl& first = group.front();
      return url.Host == first.Host && url.Port == first.Port && url.User == first.User &&
             url.Password == first.Password && url.Tls == first.Tls;
    });
    if (same == groups.end()) {
      groups.emplace_back();
      same = groups.end() - 1;
    }
    same->push_back(std::move(url));
  }
  return groups;
}

// With several files, a failure before a file's transfer (a URL that names
// nothing, a server that cannot be reached) is told and counted, and the
// rest goes on; a lone file's failure is the command's.
// files: how many of the run's files the failure takes with it.
template <typename Step>
void OrTell(bool alone, RunTally& tally, Step step, int files = 1) {
  try {
    step();
  } catch (const Failure& failure) {
    if (alone) throw;
    Say(failure.what());
    tally.Fail(failure.Status);
    tally.Failed += files - 1;
  }
}

// The command's end after its files: the total, and the worst failure.
int EndOfRun(const RunTally& tally, bool several, int skipped, int files,
             const CommonOptions& options) {
  if (several) ShowTotal(tally, options);
  std::string text;
  ExitStatus status = tally.Worst;
  if (tally.Failed > 0) {
    text = std::to_string(tally.Failed) + " of " + std::to_string(files) +
           (files == 1 ? " file" : " files") + " failed (see above)";
  }
  if (skipped > 0) {
    status = WorseOf(status, kRefused);
    if (!text.empty()) text += "; ";
    text += std::to_string(skipped) +
            (skipped == 1 ? " remote entry was skipped for its name"
                          : " remote entries were skipped for their names") +
            " (see above)";
  }
  if (!text.empty()) throw Failure(status, text);
  return kSuccess;
}

// The remote files of a local folder, walked; remote folders are made.
void PlanFolderUpload(Connection& remote, const std::string& local, const std::string& folder,
                      std::vector<FileJob>& jobs) {
  MakeRemoteFolders(remote, folder);
  std::error_code ec;
  std::vector<std::filesystem::directory_entry> entries;
  for (const auto& entry : std::filesystem::directory_iterator(platform::FsPath(local), ec)) {
    entries.push_back(entry);
  }
  if (ec) throw Failure(kLocalFile, "cannot read the local folder " + local + ": " + ec.message());
  for (const auto& entry : entries) {
    const std::string name = platform::NameOf(entry.path().filename());
    if (HoldsLineBreak(name)) {
      throw Failure(kLocalFile, "the local name " + EscapeForTerminal(name) +
                                    " holds a line break and cannot be sent");
    }
    const std::string path = platform::NameOf(entry.path());
    // A link to a folder is not followed: it may lead back up the tree and
    // never end. A link to a file is sent as that file.
    if (entry.is_symlink(ec)) {
      const std::filesystem::file_status target = std::filesystem::status(entry.path(), ec);
      if (std::filesystem::is_directory(target)) {
        Say("not following " + EscapeForTerminal(path) + ": a link to a folder");
        continue;
      }
      if (!std::filesystem::is_regular_file(target)) {
        Say("skipped " + EscapeForTerminal(path) + ": a link that leads to no file");
        continue;
      }
    }
    if (entry.is_directory(ec)) {
      PlanFolderUpload(remote, path, JoinPath(folder, name), jobs);
    } else {
      jobs.push_back(FileJob{JoinPath(folder, name), path, std::nullopt});
    }
  }
}

// On Windows the backslash and the drive colon separate too: "C:\data\" gives "data" and "C:x.txt"
// gives "x.txt". Elsewhere both are ordinary characters of a name.
std::string LocalBaseName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 &&
         (trimmed.back() == '/' || (platform::kWindowsNames && trimmed.back() == '\\'))) {
    trimmed.pop_back();
  }
  const std::size_t cut = trimmed.find_last_of(platform::kWindowsNames ? "/\\:" : "/");
  return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

}  // namespace

int RunGet(const std::vector<std::string>& items, const CommonOptions& options) {
  std::vector<std::string> url_texts = items;
  std::string target;
  if (!url_texts.empty() && !IsUrl(url_texts.back()) && url_texts.size() > 1) {
    target = url_texts.back();
    url_texts.pop_back();
  }
  for (const std::string& text : url_texts) {
    if (!IsUrl(text)) ParseUrlArgument(text);  // says why it is no URL
  }
  const std::vector<std::vector<FtpUrl>> groups = ByServer(url_texts);
  std::vector<FtpUrl> urls;
  for (const auto& group : groups) urls.insert(urls.end(), group.begin(), group.end());
  for (const FtpUrl& url : urls) {
    if (!options.Recursive && url.Path.back() == '/') {
      throw Failure(kUsage,
                    "the URL names a folder, not a file: " + url.Path + " (-r gets folders)");
    }
  }
  const bool several = urls.size() > 1 || options.Recursive || HasGlob(BaseName(urls.front().Path));
  bool target_is_folder =
      target.empty() || (target != "-" && (target.back() == '/' || IsLocalFolder(target)));
  if (target.empty()) target = ".";
  if (several && !target_is_folder && target != "-") {
    if (!options.Recursive || urls.size() > 1) {
      throw Failure(kLocalFile, "no such local folder: " + target);
    }
  }

  // Every server's files are planned first (over its own logon), so that
  // the run knows whether it moves several.
  RunTally tally;
  const bool alone = urls.size() == 1;
  std::vector<std::pair<std::unique_ptr<Mover>, DownloadPlan>> servers;
  int files = 0, skipped = 0;
  for (const auto& group : groups) {
    // A server that cannot be reached fails the files of its URLs.
    OrTell(
        groups.size() == 1, tally,
        [&] {
          auto mover =
              std::make_unique<Mover>(PrepareConnection(group.front(), options), options, tally);
          DownloadPlan plan;
          for (const FtpUrl& url : group) {
            OrTell(alone, tally, [&] {
              PlanDownload(mover->Remote(), mover->Remote().PathOf(url), target, target_is_folder,
                           options, plan);
            });
          }
          files += static_cast<int>(plan.Jobs.size());
          skipped += plan.Skipped;
          servers.emplace_back(std::move(mover), std::move(plan));
        },
        static_cast<int>(group.size()));
  }
  const bool several_files = files > 1 || options.Recursive || tally.Failed > 0;
  const int unplanned = tally.Failed;
  for (auto& [mover, plan] : servers) {
    mover->Several = several_files;
    for (const FileJob& job : plan.Jobs) mover->Download(job);
    mover->Run();
    // Its logon and workers are not needed any more.
    mover.reset();
  }
  return EndOfRun(tally, several_files, skipped, files + unplanned, options);
}

int RunPut(const std::vector<std::string>& items, const CommonOptions& options) {
  if (items.size() < 2) throw Failure(kUsage, "put needs a local file and a URL");
  const FtpUrl url = ParseUrlArgument(items.back());
  const std::vector<std::string> locals(items.begin(), items.end() - 1);
  const bool several = locals.size() > 1;
  for (const std::string& local : locals) {
    if (local == "-" && (several || options.Recursive)) {
      throw Failure(kUsage, "standard input (-) goes alone, without -r");
    }
    if (local == "-" && url.Path.back() == '/') {
      throw Failure(kUsage, "put - needs a URL that names the remote file");
    }
    if (local != "-" && !(options.Recursive && IsLocalFolder(local))) CheckUploadSource(local);
  }

  RunTally tally;
  Mover mover(PrepareConnection(url, options), options, tally);
  Connection& remote = mover.Remote();
  std::string destination = remote.PathOf(url);
  std::vector<FileJob> jobs;

  const RemoteLookup where = remote.Find(WithoutTrailingSlash(destination));
  const bool into_folder = where.Kind == RemoteKind::Folder;
  if ((several || url.Path.back() == '/') && !into_folder) {
    if (!(options.Recursive && !several && where.Kind == RemoteKind::Missing)) {
      throw Failure(kNoSuchRemote, "no such remote folder: " + WithoutTrailingSlash(destination));
    }
  }
  for (const std::string& local : locals) {
    const bool folder = options.Recursive && IsLocalFolder(local);
    std::string remote_path = destination;
    if (into_folder)
      remote_path = JoinPath(WithoutTrailingSlash(destination), LocalBaseName(local));
    remote_path = WithoutTrailingSlash(remote_path);
    OrTell(!several, tally, [&] {
      if (folder) {
        PlanFolderUpload(remote, local, remote_path, jobs);
      } else if (local != "-") {
        // A remote path that turns out a folder is refused, as are missing
        // folders on the way.
        const RemoteLookup found = remote.Find(remote_path);
        if (found.Kind == RemoteKind::Folder)
          throw Failure(kRefused, remote_path + " is a folder on the server");
        if (found.Kind == RemoteKind::FolderMissing) {
          throw Failure(kNoSuchRemote, "no such remote folder: " + ParentOf(remote_path));
        }
        jobs.push_back(FileJob{remote_path, local, found.Size});
      } else {
        jobs.push_back(FileJob{remote_path, local, std::nullopt});
      }
    });
  }
  mover.Several = jobs.size() > 1 || options.Recursive || tally.Failed > 0;
  const int unplanned = tally.Failed;
  for (const FileJob& job : jobs) mover.Upload(job);
  mover.Run();
  return EndOfRun(tally, mover.Several, 0, static_cast<int>(jobs.size()) + unplanned, options);
}

}  // namespace cli
