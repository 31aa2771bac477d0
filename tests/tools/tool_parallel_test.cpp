// Runs of many files against a real server (pyftpdlib): one logon per
// server and run, --parallel transfers at once, a failed file among others,
// Ctrl-C while several move. A proxy in front of the server counts the
// control connections a run opens.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ToolFixture.h"
#include "support/FaultProxy.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Pattern;
using tooltest::ReadFile;
using tooltest::ToolOptions;
using tooltest::WriteFile;

constexpr int kFiles = 20;

class ToolParallel : public tooltest::ToolServerTest {
 protected:
  // The test's folder URL through proxy (ending in "/").
  std::string ProxyUrl(const ftptest::FaultProxy& proxy) const {
    return "ftp://ftpuser:ftppass@127.0.0.1:" + std::to_string(proxy.Port()) + Remote + "/";
  }
  static std::string Name(int i) { return "file " + std::to_string(i) + ".bin"; }
  // Bytes of the i-th file; some files are empty, some span many blocks.
  static std::string Bytes(int i) { return Pattern(static_cast<std::size_t>(i % 5) * 70'001); }
};

TEST_F(ToolParallel, ManyFilesOfOneRunShareOneLogonAndItsWorkers) {
  for (int i = 0; i < kFiles; ++i) WriteFile(OnServer("src/" + Name(i)), Bytes(i));
  struct Case {
    const char* name;
    int parallel;
    bool glob;
  };
  for (const Case& c :
       {Case{"20 URLs, 4 at once", 4, false}, Case{"20 URLs, one at a time", 1, false},
        Case{"a glob of 20, 4 at once", 4, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path into = OnLocal(c.name);
    fs::create_directories(into);
    ftptest::FaultProxy proxy(Server->Port());
    ASSERT_NE(proxy.Port(), 0);
    std::vector<std::string> args{"get", "--parallel", std::to_string(c.parallel)};
    if (c.glob) {
      args.push_back(ProxyUrl(proxy) + "src/file%20*.bin");
    } else {
      for (int i = 0; i < kFiles; ++i) {
        args.push_back(ProxyUrl(proxy) + "src/file%20" + std::to_string(i) + ".bin");
      }
    }
    args.push_back(into.string());
    auto r = Run(args);
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_TRUE(ReadFile(into / Name(i)) == Bytes(i)) << Name(i);
    }
    // A line per file and the total.
    EXPECT_NE(r.Err.find("/src/file 7.bin: "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("20 files, "), std::string::npos) << r.Err;
    // The command's own logon and at most one per file moving at once.
    EXPECT_GE(proxy.ControlConnections(), 2u);
    EXPECT_LE(proxy.ControlConnections(), static_cast<std::size_t>(c.parallel) + 1);
  }

  // Uploads of a run likewise.
  fs::create_directory(OnServer("up"));
  ftptest::FaultProxy proxy(Server->Port());
  auto r = Run({"put", "-r", "--parallel", "4", OnLocal("a glob of 20, 4 at once").string(),
                ProxyUrl(proxy) + "up/"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_TRUE(ReadFile(OnServer("up/a glob of 20, 4 at once/" + Name(i))) == Bytes(i)) << Name(i);
  }
  EXPECT_NE(r.Err.find("20 files, "), std::string::npos) << r.Err;
  EXPECT_LE(proxy.ControlConnections(), 5u);
}

// A file that fails is told, the others are fetched, and the run ends with
// the status of its worst failure.
TEST_F(ToolParallel, AFailedFileDoesNotStopTheOthers) {
  for (int i = 0; i < 6; ++i) WriteFile(OnServer("src/" + Name(i)), Bytes(i + 1));
  fs::create_directories(OnLocal("into"));
  // A folder where a file should land: that file cannot be fetched (6).
  fs::create_directories(OnLocal("into/" + Name(2)));
  auto r = Run({"get", "--parallel", "3", Url("src/file%20*.bin"), Url("src/missing.bin"),
                OnLocal("into").string()});
  EXPECT_EQ(r.ExitStatus, 6) << r.Err;
  EXPECT_NE(r.Err.find("no such remote file: " + Remote + "/src/missing.bin"), std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find(Name(2) + " is a folder"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("5 files, "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("ftpbridge: 2 of 7 files failed"), std::string::npos) << r.Err;
  for (int i = 0; i < 6; ++i) {
    if (i == 2) continue;
    EXPECT_TRUE(ReadFile(OnLocal("into/" + Name(i))) == Bytes(i + 1)) << Name(i);
  }
  EXPECT_TRUE(fs::is_directory(OnLocal("into/" + Name(2))));
}

// A transfer that the network cut among others moving at once is resumed
// with --retry while they go on.
TEST_F(ToolParallel, RetryResumesTheCutFileWhileTheOthersMove) {
  const std::string big = Pattern(2'000'000);
  WriteFile(OnServer("src/big.bin"), big);
  for (int i = 0; i < 6; ++i) WriteFile(OnServer("src/" + Name(i)), Bytes(i));
  fs::create_directories(OnLocal("into"));
  ftptest::FaultProxy proxy(Server->Port());
  proxy.CutFirstDataPassing(700'000, ftptest::FaultProxy::Cut::Reset);
  auto r = Run({"get", "--retry", "2", "--parallel", "3", ProxyUrl(proxy) + "src/*.bin",
                OnLocal("into").string()});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(proxy.CutsMade(), 1u);
  EXPECT_NE(r.Err.find("retrying download of " + Remote + "/src/big.bin in 1 s (attempt 2 of 3)"),
            std::string::npos)
      << r.Err;
  EXPECT_TRUE(ReadFile(OnLocal("into/big.bin")) == big);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(ReadFile(OnLocal("into/" + Name(i))) == Bytes(i)) << i;
  EXPECT_NE(r.Err.find("7 files, "), std::string::npos) << r.Err;
}

// Several files share one progress line, on a terminal only; the lines of
// the files and the total come either way.
TEST_F(ToolParallel, OneProgressLineForTheRunOnlyOnATerminal) {
  TOOLTEST_SKIP_ON_WINDOWS("the Windows tool process has no pseudo-terminal for standard error");
  for (int i = 0; i < 5; ++i) WriteFile(OnServer("src/" + Name(i)), Bytes(i));
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "no terminal");
    ToolOptions options;
    options.ErrOnTerminal = terminal;
    const fs::path into = OnLocal(terminal ? "t" : "n");
    fs::create_directories(into);
    auto r = Run({"get", Url("src/*.bin"), into.string()}, options);
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(r.Err.find("5/5 files  100% ") != std::string::npos, terminal) << r.Err;
    if (!terminal) {
      EXPECT_EQ(r.Err.find('%'), std::string::npos) << r.Err;
    }
    EXPECT_NE(r.Err.find("/src/file 4.bin: "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("5 files, "), std::string::npos) << r.Err;
  }
}

// Each server of a run gets a logon of its own; the proxy stands for a
// second server.
TEST_F(ToolParallel, UrlsOfTwoServersInOneRun) {
  WriteFile(OnServer("a.bin"), Bytes(1));
  WriteFile(OnServer("b.bin"), Bytes(2));
  WriteFile(OnServer("c.bin"), Bytes(3));
  ftptest::FaultProxy proxy(Server->Port());
  auto r = Run({"get", Url("a.bin"), ProxyUrl(proxy) + "b.bin", Url("c.bin")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(ReadFile(OnLocal("a.bin")) == Bytes(1));
  EXPECT_TRUE(ReadFile(OnLocal("b.bin")) == Bytes(2));
  EXPECT_TRUE(ReadFile(OnLocal("c.bin")) == Bytes(3));
  EXPECT_NE(r.Err.find("3 files, "), std::string::npos) << r.Err;
  EXPECT_EQ(proxy.ControlConnections(), 2u);
}

TEST_F(ToolParallel, CtrlCStopsEveryTransferAndKeepsWhatArrived) {
  TOOLTEST_SKIP_ON_WINDOWS("the Windows tool process runs without a console to send Ctrl-C to");
  // Sparse files: large on the server, cheap on disk; small blocks keep the
  // downloads from ending before the signal.
  const std::uintmax_t size = std::uintmax_t{8} << 30;
  for (const char* name : {"huge1.bin", "huge2.bin", "huge3.bin"}) {
    WriteFile(OnServer(name), "");
    fs::resize_file(OnServer(name), size);
  }
  // One of them replaces an existing file.
  WriteFile(OnLocal("huge2.bin"), "old");
  ToolOptions in_local;
  in_local.WorkingFolder = Local;
  tooltest::ToolProcess tool({"get", "--parallel", "3", "--buffer-size", "512", Url("huge*.bin")},
                             in_local);
  ASSERT_TRUE(tool.Started());
  // All three move once three files of the folder have grown.
  auto growing = [&] {
    std::error_code ec;
    int grown = 0;
    for (const auto& entry : fs::directory_iterator(Local, ec)) {
      if (entry.file_size(ec) > 3 && !ec) ++grown;
    }
    return grown;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && growing() < 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  tool.Signal(SIGINT);
  auto r = tool.Wait();
  EXPECT_EQ(r.ExitStatus, 130) << r.Err;
  EXPECT_NE(r.Err.find("interrupted after "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("again with --continue"), std::string::npos) << r.Err;
  // What arrived is kept under each file's own name, nothing beside it.
  for (const char* name : {"huge1.bin", "huge2.bin", "huge3.bin"}) {
    std::error_code ec;
    const auto kept = fs::file_size(OnLocal(name), ec);
    EXPECT_FALSE(ec) << name;
    EXPECT_GT(kept, 3u) << name;
    EXPECT_LT(kept, size) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Local), fs::directory_iterator()), 3);
}

}  // namespace
