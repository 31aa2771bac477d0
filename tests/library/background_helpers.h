// Small helpers of the background transfer tests: a released handle, a
// scratch folder, whole-file reads and writes, bounded poll loops, and a look
// at what a session lists and what the process runs.
#ifndef FTPBRIDGE_TESTS_LIBRARY_BACKGROUND_HELPERS_H_
#define FTPBRIDGE_TESTS_LIBRARY_BACKGROUND_HELPERS_H_

#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <type_traits>

#include "ftp/FTPClient.h"
#include "ftpbridge.h"
#include "library/ChannelLock.h"
#include "library/Frame.h"
#include "support/Files.h"

namespace bgtest {

struct Release {
  void operator()(ftpbridge_handle h) const { releaseCFtpClient(h); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<ftpbridge_handle>, Release>;

inline Handle NewHandle() { return Handle(getCFtpClient()); }

// A fresh folder, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ftpbridge-bg-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) Path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
  }
  std::string operator/(const std::string& name) const { return Path + "/" + name; }
  std::string Path;
};

using ftptest::RandomBytes;
using ftptest::ReadFile;
using ftptest::WriteFile;

// A file of size bytes that occupies no disk space.
inline bool SparseFile(const std::string& path, std::uintmax_t size) {
  WriteFile(path, "");
  std::error_code error;
  std::filesystem::resize_file(path, size, error);
  return !error;
}

inline bool Running(std::int32_t status) {
  return status == FTPBRIDGE_STATUS_DOWNLOADING || status == FTPBRIDGE_STATUS_UPLOADING;
}

// Polls as fast as it can until the channel no longer runs (bounded by
// limit); gives the last status.
inline std::int32_t PollUntilEnded(ftpbridge_handle h, std::int32_t id, std::int64_t& transferred,
                                   std::int64_t& remaining,
                                   std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::int32_t status = FTPBRIDGE_STATUS_UNKNOWN;
  do {
    status = getBytes64(h, &transferred, &remaining, id);
  } while (Running(status) && std::chrono::steady_clock::now() < end);
  return status;
}

// Polls until cond(status, transferred) holds or the channel stops running;
// gives whether cond held.
template <typename Cond>
bool PollUntil(ftpbridge_handle h, std::int32_t id, Cond cond,
               std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::int64_t transferred = 0, remaining = 0;
    const std::int32_t status = getBytes64(h, &transferred, &remaining, id);
    if (cond(status, transferred)) return true;
    if (!Running(status)) return false;
  }
  return false;
}

// The library's record of a live handle, and its engine session.
inline ftpbridge::SessionRecord& RecordOf(ftpbridge_handle h) {
  return ftpbridge::SessionOf(h).Record();
}
inline nsFTP::CFTPClient& SessionOf(ftpbridge_handle h) { return *RecordOf(h).Engine; }

inline std::size_t ListedChannels(ftpbridge_handle h) {
  ftpbridge::ChannelGuard guard;
  return RecordOf(h).Channels.size();
}

// Threads of this process.
// Threads of this process. The first call starts and ends one thread first,
// so that helper threads a runtime starts on first use (ThreadSanitizer's
// background thread) are already in every count.
inline std::size_t ThreadCount() {
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  std::size_t count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace bgtest

#endif  // FTPBRIDGE_TESTS_LIBRARY_BACKGROUND_HELPERS_H_
