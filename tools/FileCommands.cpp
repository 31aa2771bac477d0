// mkdir, rmdir, rm and mv: one command each; when the server refuses, a
// look at the remote side says why.
#include <string>

#include "CommandSupport.h"
#include "Failure.h"

namespace cli {

namespace {

// Always throws, and [[noreturn]] tells the compiler so, which is why the switch cases that call
// it need no break. A missing parent is reported first, because naming only the last part of the
// path would hide where the path really stops. Both messages carry kNoSuchRemote, so scripts see
// status 5 either way.
[[noreturn]] void ExplainMissing(const RemoteLookup& found, const std::string& path,
                                 const char* what) {
  if (found.Kind == RemoteKind::FolderMissing) {
    throw Failure(kNoSuchRemote, "no such remote folder: " + ParentOf(path));
  }
  throw Failure(kNoSuchRemote, std::string("no such remote ") + what + ": " + path);
}

}  // namespace

int RunMakeFolder(const std::string& url_text, bool parents, const CommonOptions& options) {
  const FtpUrl url = ParseUrlArgument(url_text);
  Connection remote(PrepareConnection(url, options));
  const std::string path = remote.PathOf(url);
  // With parents the work and its errors belong to MakeRemoteFolders; the explanations below serve
  // only the single-folder form.
  if (parents) {
    MakeRemoteFolders(remote, path);
    return kSuccess;
  }
  if (MakeDirectory(remote.Handle(), path.c_str())) return kSuccess;
  // Taken before Find does its own work on the session, so that the text belongs to the refused
  // command and not to the lookup.
  const std::string why = remote.Because();
  const RemoteLookup found = remote.Find(path);
  // An existing entry of either kind blocks the name. Missing is the normal state here and is no
  // explanation, so it ends in the general refusal below.
  if (found.Kind == RemoteKind::Folder || found.Kind == RemoteKind::File) {
    throw Failure(kRefused, path + " already exists");
  }
  if (found.Kind == RemoteKind::FolderMissing) {
    throw Failure(kNoSuchRemote, "no such remote folder: " + ParentOf(path));
  }
  throw Failure(kRefused, "the server refused to create " + path + why);
}

int RunRemoveFolder(const std::string& url_text, const CommonOptions& options) {
  const FtpUrl url = ParseUrlArgument(url_text);
  Connection remote(PrepareConnection(url, options));
  const std::string path = remote.PathOf(url);
  if (RemoveDir(remote.Handle(), path.c_str())) return kSuccess;
  const std::string why = remote.Because();
  const RemoteLookup found = remote.Find(path);
  switch (found.Kind) {
    case RemoteKind::Missing:
    case RemoteKind::FolderMissing: ExplainMissing(found, path, "folder");
    case RemoteKind::File: throw Failure(kRefused, path + " is a file (rm removes files)");
    // A folder that exists but could not be removed ends here, with the server's own reason
    // attached.
    default: throw Failure(kRefused, "the server refused to remove " + path + why);
  }
}

// Tries the deletion first and looks at the remote side only after a refusal, so a successful run
// costs no lookup.
int RunRemoveFile(const std::string& url_text, const CommonOptions& options) {
  const FtpUrl url = ParseUrlArgument(url_text);
  Connection remote(PrepareConnection(url, options));
  const std::string path = remote.PathOf(url);
  if (Delete(remote.Handle(), path.c_str())) return kSuccess;
  const std::string why = remote.Because();
  const RemoteLookup found = remote.Find(path);
  switch (found.Kind) {
    case RemoteKind::Missing:
    case RemoteKind::FolderMissing: ExplainMissing(found, path, "file");
    case RemoteKind::Folder: throw Failure(kRefused, path + " is a folder (rmdir removes folders)");
    default: throw Failure(kRefused, "the server refused to delete " + path + why);
  }
}

int RunRename(const std::string& url_text, const std::string& new_name,
              const CommonOptions& options) {
  const FtpUrl url = ParseUrlArgument(url_text);
  // Both checks come before the connection is made, so a bad name ends with kUsage without a
  // logon. This one also guards new_name.front() below, which needs a non-empty string.
  if (new_name.empty()) throw Failure(kUsage, "the new name is empty");
  // FTP ends each command at a line break, so a name holding one would be cut short and its rest
  // read as another command.
  if (HoldsLineBreak(new_name)) {
    throw Failure(kUsage, "the new name holds a line break or NUL");
  }
  Connection remote(PrepareConnection(url, options));
  const std::string path = remote.PathOf(url);
  // NEWNAME is taken from the old entry's folder unless it starts with "/".
  const std::string target =
      new_name.front() == '/' ? new_name : JoinPath(ParentOf(path), new_name);
  if (Rename(remote.Handle(), path.c_str(), target.c_str())) return kSuccess;
  const std::string why = remote.Because();
  const RemoteLookup found = remote.Find(path);
  // Only the old path is looked up. When the target's folder is the trouble, the message is the
  // general one with both paths and the server's reason.
  if (found.Kind == RemoteKind::Missing || found.Kind == RemoteKind::FolderMissing) {
    ExplainMissing(found, path, "file or folder");
  }
  throw Failure(kRefused, "the server refused to rename " + path + " to " + target + why);
}

}  // namespace cli
