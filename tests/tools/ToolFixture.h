// A pyftpdlib server shared by the tests of one suite, a folder of its own
// on the server for each test, and a local folder for each test.
#ifndef FTPBRIDGE_TESTS_TOOLS_TOOLFIXTURE_H_
#define FTPBRIDGE_TESTS_TOOLS_TOOLFIXTURE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ToolProcess.h"
#include "support/Files.h"
#include "support/RealServer.h"

namespace tooltest {

using ftptest::ReadFile;

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that differ from position to position, so a misplaced block shows.
inline std::string Pattern(std::size_t size) { return ftptest::PatternBytes(size); }

class ToolServerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { Server = std::make_unique<ftptest::RealServer>("pyftpdlib"); }
  static void TearDownTestSuite() { Server.reset(); }

  void SetUp() override {
    ASSERT_TRUE(Server->Running()) << Server->Error();
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    Remote = "/" + test;
    std::filesystem::create_directories(OnServer(""));
    char pattern[] = "/tmp/ftpbridge-local-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Local = pattern;
    chmod(Local.c_str(), 0777);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!Local.empty()) {
      // A test may have taken the write right away.
      std::filesystem::permissions(Local, std::filesystem::perms::all, ignored);
      std::filesystem::remove_all(Local, ignored);
    }
  }

  // The test's folder on the server, as a path on disk.
  std::filesystem::path OnServer(const std::string& name) const {
    return std::filesystem::path(Server->Root()) / Remote.substr(1) / Name(name);
  }
  std::filesystem::path OnLocal(const std::string& name) const {
    return std::filesystem::path(Local) / Name(name);
  }
  // A name given in UTF-8 (on Windows a narrow name would be read in
  // another code page).
  static std::filesystem::path Name(const std::string& name) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
    return name;
#endif
  }
  // ftp://ftpuser:ftppass@127.0.0.1:PORT/<test folder>/<name>
  std::string Url(const std::string& name, const std::string& userinfo = "ftpuser:ftppass@") const {
    return "ftp://" + userinfo + Server->Host() + ":" + std::to_string(Server->Port()) + Remote +
           "/" + name;
  }
  std::string ServerText() const {
    return std::string(Server->Host()) + ":" + std::to_string(Server->Port());
  }
  ToolResult Run(const std::vector<std::string>& args, ToolOptions options = {}) const {
    if (options.WorkingFolder.empty()) options.WorkingFolder = Local;
    return RunTool(args, options);
  }

  static inline std::unique_ptr<ftptest::RealServer> Server;
  std::string Remote;  // "/<test name>"
  std::string Local;
};

}  // namespace tooltest

#endif  // FTPBRIDGE_TESTS_TOOLS_TOOLFIXTURE_H_
