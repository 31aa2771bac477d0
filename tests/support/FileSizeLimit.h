// Lets the process write at most a given number of bytes to any file while
// it lives; the signal that would end the process is ignored, so writes
// beyond the limit just fail (a full file system, as a test sees it).
#ifndef FTPBRIDGE_TESTS_SUPPORT_FILESIZELIMIT_H_
#define FTPBRIDGE_TESTS_SUPPORT_FILESIZELIMIT_H_

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>

namespace ftptest {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &Old);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &OldAction);
    rlimit small = Old;
    small.rlim_cur = bytes;
    Active = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Old);
    sigaction(SIGXFSZ, &OldAction, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Active = false;

 private:
  rlimit Old{};
  struct sigaction OldAction {};
};

}  // namespace ftptest

#endif  // _WIN32
#endif  // FTPBRIDGE_TESTS_SUPPORT_FILESIZELIMIT_H_
