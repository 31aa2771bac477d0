// mkdir, rmdir, rm and mv: one command each; when the server refuses, a
// look at the remote side says why.
#include <string>

#include "CommandSupport.h"
#include "Failure.h"

namespace cli {

namespace {

[[noreturn]] void ExplainMissing(const RemoteLookup& found, const std::string& path,
                                 const char* what) {
  if (found.Kind == RemoteKind::FolderMissing) {
    throw Failure(kNoSuchRemote, "no such remote folder: " + ParentOf(path));
  }
  throw Failure(kNoSuchRemote, std::string("no such remote ") + what + ": " + path);
}

}  // namespace

int RunMakeFolder(const std::string& url_text, const CommonOptions& options) {
  const FtpUrl url = ParseUrlArgument(url_text);
  Connection remote(PrepareConnection(url, options));
  if (MakeDirectory(remote.Handle(), url.Path.c_str())) return kSuccess;
  const RemoteLookup found = remote.Find(url.Path);
  if (found.Kind == RemoteKind::Folder || found.Kind == RemoteKind::File) {
    throw Failure(kRefused, url.Path + " already exists");
  }
  if (found.Kind == RemoteKind::FolderMissing) {
    throw Failure(kNoSuchRemote, "no such remote folder: " + ParentOf(url.Path));
  }
  throw Failure(kRefused, "the server refused to create " + url.Path);
}

int RunRemoveFolder(const std::string& url_text, const CommonOptions& options) {
  const FtpUrl url = ParseUrlArgument(url_text);
  Connection remote(PrepareConnection(url, options));
  if (RemoveDir(remote.Handle(), url.Path.c_str())) return kSuccess;
  const RemoteLookup found = remote.Find(url.Path);
  switch (found.Kind) {
    case RemoteKind::Missing:
    case RemoteKind::FolderMissing:
      ExplainMissing(found, url.Path, "folder");
    case RemoteKind::File:
      throw Failure(kRefused, url.Path + " is a file (rm removes files)");
    default:
      throw Failure(kRefused, "the server refused to remove " + url.Path + " (is it empty?)");
  }
}

int RunRemoveFile(const std::string& url_text, const CommonOptions& options) {
  const FtpUrl url = ParseUrlArgument(url_text);
  Connection remote(PrepareConnection(url, options));
  if (Delete(remote.Handle(), url.Path.c_str())) return kSuccess;
  const RemoteLookup found = remote.Find(url.Path);
  switch (found.Kind) {
    case RemoteKind::Missing:
    case RemoteKind::FolderMissing:
      ExplainMissing(found, url.Path, "file");
    case RemoteKind::Folder:
      throw Failure(kRefused, url.Path + " is a folder (rmdir removes folders)");
    default:
      throw Failure(kRefused, "the server refused to delete " + url.Path);
  }
}

int RunRename(const std::string& url_text, const std::string& new_name,
              const CommonOptions& options) {
  const FtpUrl url = ParseUrlArgument(url_text);
  if (new_name.empty()) throw Failure(kUsage, "the new name is empty");
  if (new_name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    throw Failure(kUsage, "the new name holds a line break or NUL");
  }
  // NEWNAME is taken from the old entry's folder unless it starts with "/".
  const std::string target =
      new_name.front() == '/' ? new_name : JoinPath(ParentOf(url.Path), new_name);
  Connection remote(PrepareConnection(url, options));
  if (Rename(remote.Handle(), url.Path.c_str(), target.c_str())) return kSuccess;
  const RemoteLookup found = remote.Find(url.Path);
  if (found.Kind == RemoteKind::Missing || found.Kind == RemoteKind::FolderMissing) {
    ExplainMissing(found, url.Path, "file or folder");
  }
  throw Failure(kRefused, "the server refused to rename " + url.Path + " to " + target);
}

}  // namespace cli
