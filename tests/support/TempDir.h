// A fresh directory for one test, removed with everything in it afterwards;
// optionally made the current directory for the test's duration (the error
// log "ftp_err" is written to the current directory).
#ifndef FTPBRIDGE_TESTS_SUPPORT_TEMPDIR_H_
#define FTPBRIDGE_TESTS_SUPPORT_TEMPDIR_H_

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/Files.h"

namespace ftptest {

class TempDir {
 public:
  // enter: make it the current directory until destruction.
  explicit TempDir(bool enter = false) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ftpbridge-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) Path = pattern;
    if (enter && !Path.empty()) {
      Previous = std::filesystem::current_path();
      std::filesystem::current_path(Path);
    }
  }
  ~TempDir() {
    std::error_code ignored;
    if (!Previous.empty()) std::filesystem::current_path(Previous, ignored);
    if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Dir() const { return Path; }
  std::string operator/(const std::string& name) const { return Path + "/" + name; }

 private:
  std::string Path;
  std::filesystem::path Previous;
};

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_TEMPDIR_H_
