/*
 * Carries a file's modification time across after its transfer, in either direction. Both ways
 * work after the fact, on a file that is already in place, and return nothing, so a caller cannot
 * mistake a lost time for a failed transfer. Uploads share one process-wide flag that ends the
 * asking after the first failure; downloads ask for each file.
 */
#include "FileTimes.h"

#include <atomic>
#include <climits>

#include "Names.h"
#include "Platform.h"
#include "ftpbridge.h"

namespace cli {

namespace {

// A run is one process: a server that set no time is not asked again.
std::atomic<bool> RemoteTimesRefused{false};

void Note(const CommonOptions& options, const std::string& text) {
  if (!options.Quiet) Say(text);
}

// Unlike Note, this heeds Verbose alone, even when Quiet is set.
void Verbose(const CommonOptions& options, const std::string& text) {
  if (options.Verbose) Say(text);
}

}  // namespace

void KeepDownloadTime(Connection& remote, const std::string& remote_path,
                      const std::string& local_path, const CommonOptions& options) {
  if (options.NoTimes || local_path == "-") return;
  FileListEntryEx row{};
  if (!getFileInfo(remote.Handle(), remote_path.c_str(), &row)) {
    Verbose(options, "no time for " + EscapeForTerminal(remote_path) + remote.Because());
    return;
  }
  // Flags is masked first because it can carry other bits than the kind of time. A time that is
  // not exact UTC could be off by hours, so the local file then keeps the time it has.
  if ((row.Flags & FTPBRIDGE_ENTRY_TIME_MASK) != FTPBRIDGE_ENTRY_TIME_EXACT_UTC ||
      row.Modified == INT64_MIN) {
    Verbose(options, "the server tells no exact time of " + EscapeForTerminal(remote_path));
    return;
  }
  if (!platform::SetLocalFileTime(local_path, row.Modified)) {
    Note(options, "cannot set the time of " + EscapeForTerminal(local_path));
  }
}

void KeepUploadTime(Connection& remote, const std::string& local_path,
                    const std::string& remote_path, const CommonOptions& options) {
  if (options.NoTimes || local_path == "-" || RemoteTimesRefused.load()) return;
  const auto time = platform::LocalFileTime(local_path);
  if (!time) return;
  if (!ftpbridge_SetFileTime(remote.Handle(), remote_path.c_str(), *time)) {
    // Set before the message, and never cleared. The flag is atomic, so transfers running side by
    // side may read and set it; two of them may still both ask before either sets it.
    RemoteTimesRefused = true;
    Verbose(options, "the server did not set the time of " + EscapeForTerminal(remote_path) +
                         remote.Because() + "; the remote files keep the time of their upload");
  }
}

}  // namespace cli
