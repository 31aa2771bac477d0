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

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_TEMPDIR_H_
