// get and put: one background transfer each, followed to its end.
#include <unistd.h>

#include <string>

#include "CommandSupport.h"
#include "Failure.h"
#include "LocalFiles.h"
#include "Terminal.h"
#include "Transfer.h"

namespace cli {

namespace {

std::string Bytes(std::int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

TransferOutcome Follow(ftpbridge_handle session, std::int32_t channel,
                       const CommonOptions& options) {
  return FollowChannel(session, channel, !options.Quiet && IsTerminal(STDERR_FILENO));
}

std::string EndText(const TransferOutcome& outcome) {
  if (outcome.Status < 0) return "the library lost track of the transfer";
  return "status " + std::to_string(outcome.Status);
}

[[noreturn]] void ReportInterrupted(const TransferOutcome& outcome, const std::string& kept) {
  throw Failure(kInterrupted, "interrupted after " + Bytes(outcome.Done) + "; " + kept +
                                  ", the same command resumes");
}

}  // namespace

int RunGet(const std::string& url_text, const std::string& local_arg,
           const CommonOptions& options) {
  const FtpUrl url = ParseUrlArgument(url_text);
  const std::string& remote_path = url.Path;
  const std::string name = BaseName(remote_path);
  if (name.empty()) throw Failure(kUsage, "the URL names a folder, not a file: " + remote_path);

  std::string local = local_arg.empty() ? name : local_arg;
  if (!local_arg.empty() && (local_arg.back() == '/' || IsLocalFolder(local_arg))) {
    local = JoinPath(local_arg, name);
  }
  const std::optional<std::int64_t> had = CheckDownloadTarget(local);
  const std::int64_t local_size = had.value_or(0);

  Connection remote(PrepareConnection(url, options));
  const RemoteLookup found = remote.Find(remote_path);
  switch (found.Kind) {
    case RemoteKind::Folder:
      throw Failure(kNoSuchRemote, remote_path + " is a folder, not a file");
    case RemoteKind::FolderMissing:
      throw Failure(kNoSuchRemote, "no such remote folder: " + ParentOf(remote_path));
    case RemoteKind::Missing:
      throw Failure(kNoSuchRemote, "no such remote file: " + remote_path);
    case RemoteKind::File:
    case RemoteKind::Unknown:
      break;
  }
  if (local_size > 0 && found.Size) {
    if (local_size == *found.Size) {
      if (!options.Quiet) Say(local + " is already complete (" + Bytes(local_size) + ")");
      return kSuccess;
    }
    if (local_size > *found.Size) {
      throw Failure(kLocalFile, local + " is longer than " + remote_path + " (" +
                                    Bytes(local_size) + " against " + Bytes(*found.Size) +
                                    "); remove it to download again");
    }
  }
  if (local_size > 0 && !options.Quiet) {
    Say("resuming " + local + " from byte " + std::to_string(local_size));
  }

  std::int32_t channel = 0;
  if (!DownloadFile(remote.Handle(), remote_path.c_str(), local.c_str(), &channel)) {
    throw Failure(kRefused, "cannot start the download: the second connection was refused");
  }
  const TransferOutcome outcome = Follow(remote.Handle(), channel, options);
  if (outcome.Interrupted) ReportInterrupted(outcome, local + " keeps them");
  if (outcome.Status == FTPBRIDGE_STATUS_SUCCEEDED) return kSuccess;

  // An empty file that this run made would only look like a download to
  // resume next time.
  if (!had && LocalSize(local).value_or(-1) == 0) unlink(local.c_str());
  throw Failure(kRefused, "download of " + remote_path + " failed (" + EndText(outcome) +
                              ") after " + Bytes(outcome.Done - local_size));
}

int RunPut(const std::string& local, const std::string& url_text, const CommonOptions& options) {
  const FtpUrl url = ParseUrlArgument(url_text);
  const std::int64_t local_size = CheckUploadSource(local);
  const std::string local_name = BaseName(local);

  std::string remote_path = url.Path;
  if (remote_path.back() == '/') remote_path = JoinPath(remote_path, local_name);

  Connection remote(PrepareConnection(url, options));
  RemoteLookup found = remote.Find(remote_path);
  if (found.Kind == RemoteKind::Folder) {
    remote_path = JoinPath(remote_path, local_name);
    found = remote.Find(remote_path);
  }
  switch (found.Kind) {
    case RemoteKind::Folder:
      throw Failure(kRefused, remote_path + " is a folder on the server");
    case RemoteKind::FolderMissing:
      throw Failure(kNoSuchRemote, "no such remote folder: " + ParentOf(remote_path));
    case RemoteKind::Missing:
    case RemoteKind::File:
    case RemoteKind::Unknown:
      break;
  }
  // The library continues a shorter remote file; a longer one would end as
  // neither the old file nor the new.
  const std::int64_t remote_size = found.Size.value_or(0);
  if (found.Size && remote_size > 0) {
    if (remote_size == local_size) {
      if (!options.Quiet) Say(remote_path + " is already complete (" + Bytes(local_size) + ")");
      return kSuccess;
    }
    if (remote_size > local_size) {
      throw Failure(kRefused, remote_path + " is longer than " + local + " (" + Bytes(remote_size) +
                                  " against " + Bytes(local_size) +
                                  "); remove it first (ftpbridge rm)");
    }
    if (!options.Quiet)
      Say("resuming " + remote_path + " from byte " + std::to_string(remote_size));
  }

  std::int32_t channel = 0;
  if (!UploadFile(remote.Handle(), local.c_str(), remote_path.c_str(), &channel)) {
    throw Failure(kRefused, "cannot start the upload: the second connection was refused");
  }
  const TransferOutcome outcome = Follow(remote.Handle(), channel, options);
  if (outcome.Interrupted) ReportInterrupted(outcome, remote_path + " keeps them");
  if (outcome.Status == FTPBRIDGE_STATUS_SUCCEEDED) return kSuccess;
  throw Failure(kRefused, "upload of " + local + " to " + remote_path + " failed (" +
                              EndText(outcome) + ") after " + Bytes(outcome.Done - remote_size));
}

}  // namespace cli
