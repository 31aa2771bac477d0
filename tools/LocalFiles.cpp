#include "LocalFiles.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Failure.h"
#include "Platform.h"

namespace cli {

namespace {

using platform::ClosePrivate;
using platform::FolderOf;
using platform::OpenPrivate;
using platform::PathStatus;
using platform::StatPath;

std::string Reason() { return std::strerror(errno); }

}  // namespace

bool IsLocalFolder(const std::string& path) {
  const std::optional<PathStatus> st = StatPath(path);
  return st && st->Folder;
}

std::optional<std::int64_t> LocalSize(const std::string& path) {
  const std::optional<PathStatus> st = StatPath(path);
  if (!st) return std::nullopt;
  return st->Size;
}

std::optional<std::int64_t> CheckDownloadTarget(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (!IsLocalFolder(folder)) throw Failure(kLocalFile, "no such local folder: " + folder);

  if (const std::optional<PathStatus> st = StatPath(path)) {
    if (st->Folder) throw Failure(kLocalFile, path + " is a folder");
    if (!st->Regular) throw Failure(kLocalFile, path + " is not a regular file");
    int fd = OpenPrivate(path, O_WRONLY | O_APPEND);
    if (fd < 0) throw Failure(kLocalFile, "cannot write " + path + ": " + Reason());
    ClosePrivate(fd);
    return st->Size;
  }
  // Trying is the only check that holds for every kind of permission (ACLs,
  // read-only mounts, root); the trial file goes again at once.
  int fd = OpenPrivate(path, O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0) throw Failure(kLocalFile, "cannot create " + path + ": " + Reason());
  ClosePrivate(fd);
  platform::RemoveFile(path);
  return std::nullopt;
}

std::int64_t CheckUploadSource(const std::string& path) {
  const std::optional<PathStatus> st = StatPath(path);
  if (!st) throw Failure(kLocalFile, "cannot read " + path + ": " + Reason());
  if (st->Folder) throw Failure(kLocalFile, path + " is a folder");
  if (!st->Regular) throw Failure(kLocalFile, path + " is not a regular file");
  int fd = OpenPrivate(path, O_RDONLY);
  if (fd < 0) throw Failure(kLocalFile, "cannot read " + path + ": " + Reason());
  ClosePrivate(fd);
  return st->Size;
}

}  // namespace cli
