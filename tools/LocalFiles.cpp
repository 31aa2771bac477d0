#include "LocalFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Failure.h"

namespace cli {

namespace {

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Reason() { return std::strerror(errno); }

}  // namespace

bool IsLocalFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::int64_t> LocalSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

std::optional<std::int64_t> CheckDownloadTarget(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (!IsLocalFolder(folder)) throw Failure(kLocalFile, "no such local folder: " + folder);

  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Failure(kLocalFile, path + " is a folder");
    if (!S_ISREG(st.st_mode)) throw Failure(kLocalFile, path + " is not a regular file");
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) throw Failure(kLocalFile, "cannot write " + path + ": " + Reason());
    close(fd);
    return static_cast<std::int64_t>(st.st_size);
  }
  // Trying is the only check that holds for every kind of permission (ACLs,
  // read-only mounts, root); the trial file goes again at once.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw Failure(kLocalFile, "cannot create " + path + ": " + Reason());
  close(fd);
  unlink(path.c_str());
  return std::nullopt;
}

std::int64_t CheckUploadSource(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    throw Failure(kLocalFile, "cannot read " + path + ": " + Reason());
  }
  if (S_ISDIR(st.st_mode)) throw Failure(kLocalFile, path + " is a folder");
  if (!S_ISREG(st.st_mode)) throw Failure(kLocalFile, path + " is not a regular file");
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(kLocalFile, "cannot read " + path + ": " + Reason());
  close(fd);
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace cli
