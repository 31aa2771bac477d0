// Counts the descriptors this process has open, to show that code under test
// leaves none behind.
#ifndef FTPBRIDGE_TESTS_SUPPORT_FDCOUNT_H_
#define FTPBRIDGE_TESTS_SUPPORT_FDCOUNT_H_

#include <dirent.h>

#include <cstddef>

namespace ftptest {

// Open descriptors of this process (the directory stream's own is not counted).
inline std::size_t OpenDescriptorCount() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  std::size_t count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;
}

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_FDCOUNT_H_
