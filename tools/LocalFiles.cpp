#include "LocalFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Failure.h"

namespace cli {

namespace {

#ifdef _WIN32
// Either slash separates; the folder of C:\x is the drive's root C:\ and
// that of C:x the drive's current folder C:.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}
#else
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
#endif

std::string Reason() { return std::strerror(errno); }

// What stat tells of a path, with a 64-bit size on every platform.
struct PathStatus {
  bool Folder = false;
  bool Regular = false;
  std::int64_t Size = 0;
};

#ifdef _WIN32
std::optional<PathStatus> StatPath(const std::string& path) {
  struct _stat64 st {};
  if (_stat64(path.c_str(), &st) != 0) return std::nullopt;
  return PathStatus{(st.st_mode & _S_IFMT) == _S_IFDIR, (st.st_mode & _S_IFMT) == _S_IFREG,
                    static_cast<std::int64_t>(st.st_size)};
}
#else
std::optional<PathStatus> StatPath(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return PathStatus{S_ISDIR(st.st_mode), S_ISREG(st.st_mode),
                    static_cast<std::int64_t>(st.st_size)};
}
#endif

// A descriptor that no child process inherits.
#ifdef _WIN32
int OpenPrivate(const std::string& path, int flags) {
  return _open(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
#else
int OpenPrivate(const std::string& path, int flags) {
  return open(path.c_str(), flags | O_CLOEXEC, 0666);
}
#endif

#ifdef _WIN32
void ClosePrivate(int fd) { _close(fd); }
#else
void ClosePrivate(int fd) { close(fd); }
#endif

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
  std::remove(path.c_str());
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
