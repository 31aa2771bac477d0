// The tool's everyday features against a real server (pyftpdlib): overwrite
// and --continue, long listings, standard streams, several files, globs,
// recursive copies both ways, the trace, and errors on standard output.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "ToolFixture.h"
#include "ftpbridge.h"
#include "support/FaultProxy.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Pattern;
using tooltest::ReadFile;
using tooltest::ToolOptions;
using tooltest::WriteFile;

class ToolFeatures : public tooltest::ToolServerTest {};

// Every file below root with its bytes, by path relative to root.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // UTF-8 on every system (a narrow name on Windows is another code page).
    const std::u8string name = fs::relative(entry.path(), root).u8string();
    const std::string relative(name.begin(), name.end());
    files[relative + (entry.is_directory() ? "/" : "")] =
        entry.is_directory() ? "" : ReadFile(entry.path());
  }
  return files;
}

TEST_F(ToolFeatures, ExistingFilesAreOverwrittenUnlessContinued) {
  // Same size, different bytes: neither "already complete" nor a join.
  const std::string remote = Pattern(200'000);
  std::string other = remote;
  std::reverse(other.begin(), other.end());
  WriteFile(OnServer("same.bin"), remote);
  WriteFile(OnLocal("same.bin"), other);
  auto r = Run({"get", Url("same.bin")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(ReadFile(OnLocal("same.bin")) == remote);

  // A shorter different file is replaced, not continued.
  WriteFile(OnLocal("short.bin"), other.substr(0, 1000));
  WriteFile(OnServer("short.bin"), remote);
  r = Run({"get", Url("short.bin")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(ReadFile(OnLocal("short.bin")) == remote);

  // And on the way up: a same-size and a shorter remote file.
  WriteFile(OnLocal("up.bin"), remote);
  WriteFile(OnServer("up.bin"), other);
  r = Run({"put", OnLocal("up.bin").string(), Url("up.bin")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(ReadFile(OnServer("up.bin")) == remote);
  WriteFile(OnServer("up.bin"), other.substr(0, 5000));
  r = Run({"put", OnLocal("up.bin").string(), Url("up.bin")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(ReadFile(OnServer("up.bin")) == remote);
}

TEST_F(ToolFeatures, LsShowsEveryEntryOfALargeFolder) {
  constexpr int kEntries = 1500;
  for (int i = 0; i < kEntries; ++i) WriteFile(OnServer("f" + std::to_string(i) + ".txt"), "x");
  // The tool relies on getFtpFileListN telling how many rows the listing
  // had; a library that does not yet count them cannot show more than 1024.
  {
    ftpbridge_handle h = getCFtpClient();
    ASSERT_TRUE(login(h, Server->Host(), Server->Port(), "ftpuser", "ftppass"));
    const std::int32_t counted = getFtpFileListN(h, Remote.c_str(), nullptr, 0);
    releaseCFtpClient(h);
    if (counted != kEntries) GTEST_SKIP() << "getFtpFileListN counts no rows beyond its capacity";
  }
  auto r = Run({"ls", Url("")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), kEntries);
  EXPECT_NE(r.Out.find("f1499.txt"), std::string::npos);
}

TEST_F(ToolFeatures, LsEscapesControlBytesAndAlignsWideNames) {
  TOOLTEST_SKIP_ON_WINDOWS("Windows file names cannot hold control bytes");
  WriteFile(OnServer("evil\x1B[2Jname"), "x");
  WriteFile(OnServer("\xE6\x97\xA5\xE6\x9C\xAC.txt"), "12");
  WriteFile(OnServer("ab.txt"), "123");
  auto r = Run({"ls", Url("")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(r.Out.find('\x1B'), std::string::npos) << r.Out;
  std::set<std::string> lines;
  for (std::size_t start = 0, end; (end = r.Out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.insert(r.Out.substr(start, end - start));
  }
  // "evil\033[2Jname" takes 15 columns; the ideographs two each.
  EXPECT_EQ(lines, (std::set<std::string>{"evil\\033[2Jname  1", "ab.txt           3",
                                          "\xE6\x97\xA5\xE6\x9C\xAC.txt         2"}))
      << r.Out;
}

TEST_F(ToolFeatures, WriteErrorOnStandardOutputFails) {
  WriteFile(OnServer("a.txt"), "x");
  WriteFile(OnServer("data.bin"), Pattern(300'000));
  ToolOptions full;
  full.StdoutPath = "/dev/full";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ls", Url("")},
        std::vector<std::string>{"get", Url("data.bin"), "-"}}) {
    auto r = Run(args, full);
    EXPECT_NE(r.ExitStatus, 0) << args[0];
    EXPECT_NE(r.Err.find("standard output"), std::string::npos) << r.Err;
  }
}

TEST_F(ToolFeatures, StandardStreamsCarryTheBytes) {
  const std::string data = Pattern(1'500'000);
  WriteFile(OnServer("data.bin"), data);
  auto r = Run({"get", Url("data.bin"), "-"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(r.Out == data) << r.Out.size();
  EXPECT_TRUE(fs::is_empty(Local));

  // put - reads a pipe to its end.
#ifdef _WIN32
  const std::string fifo = R"(\\.\pipe\ftpbridge-stdin-)" + std::to_string(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeA(fifo.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                 65536, 65536, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::thread writer([&] {
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      for (std::size_t at = 0; at < data.size();) {
        DWORD n = 0;
        if (!::WriteFile(pipe, data.data() + at, static_cast<DWORD>(data.size() - at), &n,
                         nullptr) ||
            n == 0)
          break;
        at += n;
      }
    }
    CloseHandle(pipe);
  });
#else
  const std::string fifo = OnLocal("in.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // O_CLOEXEC: a write end that the tool inherited would keep it from ever
  // seeing the end of its input.
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    for (std::size_t at = 0; fd >= 0 && at < data.size();) {
      const ssize_t n = write(fd, data.data() + at, data.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    if (fd >= 0) close(fd);
  });
#endif
  ToolOptions piped;
  piped.StdinPath = fifo;
  r = Run({"put", "-", Url("from-stdin.bin")}, piped);
  writer.join();
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(ReadFile(OnServer("from-stdin.bin")) == data);
}

TEST_F(ToolFeatures, SeveralFilesAndGlobsOverOneCommand) {
  for (const char* name : {"a.gz", "b.gz", "c.txt"})
    WriteFile(OnServer(std::string("logs/") + name), name);
  fs::create_directory(OnLocal("into"));

  auto r = Run({"get", Url("logs/*.gz"), "into"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(Tree(OnLocal("into")),
            (std::map<std::string, std::string>{{"a.gz", "a.gz"}, {"b.gz", "b.gz"}}));
  // A line per file and a total.
  EXPECT_NE(r.Err.find("2 files, "), std::string::npos) << r.Err;

  r = Run({"get", Url("logs/c.txt"), Url("logs/a.gz")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(ReadFile(OnLocal("c.txt")), "c.txt");
  EXPECT_EQ(ReadFile(OnLocal("a.gz")), "a.gz");

  r = Run({"get", Url("logs/*.zip")});
  EXPECT_EQ(r.ExitStatus, 5) << r.Err;
  EXPECT_NE(r.Err.find("no remote file matches"), std::string::npos) << r.Err;

  fs::create_directory(OnServer("up"));
  r = Run({"put", "c.txt", "a.gz", Url("up/")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(Tree(OnServer("up")),
            (std::map<std::string, std::string>{{"a.gz", "a.gz"}, {"c.txt", "c.txt"}}));
}

// A tree of 200 files with blanks and UTF-8 in their names goes up and
// comes back byte for byte.
TEST_F(ToolFeatures, RecursiveCopiesRoundTripATree) {
  const fs::path source = OnLocal("tree");
  std::map<std::string, std::string> want;
  for (int i = 0; i < 200; ++i) {
    const std::string folder = i % 4 == 0   ? ""
                               : i % 4 == 1 ? "sub folder/"
                               : i % 4 == 2 ? "\xC3\xBC"
                                              "ber/tief drin/"
                                            : "\xE6\x97\xA5\xE6\x9C\xAC/";
    const std::string name = folder + "file " + std::to_string(i) + " \xC3\xA9t\xC3\xA9.bin";
    const std::string bytes = Pattern(static_cast<std::size_t>(i) * 97 % 5000).substr(i % 3);
    WriteFile(source / Name(name), bytes);
    want[name] = bytes;
  }
  fs::create_directories(source / "empty folder");

  auto r = Run({"put", "-r", "tree", Url("mirror")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(Tree(OnServer("mirror")), Tree(source));
  EXPECT_NE(r.Err.find("200 files, "), std::string::npos) << r.Err;

  r = Run({"get", "-r", Url("mirror"), "back"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(Tree(OnLocal("back")), Tree(source));
  for (const auto& [name, bytes] : want)
    EXPECT_TRUE(ReadFile(OnLocal("back") / Name(name)) == bytes) << name;
}

// A proxy between the tool and the server cuts the download's data
// connection: --retry resumes it on a new one; without it the run fails and
// --continue picks up what arrived.
TEST_F(ToolFeatures, RetryResumesADownloadThatTheNetworkCut) {
  const std::string data = Pattern(2'000'000);
  WriteFile(OnServer("big.bin"), data);
  auto via = [&](const ftptest::FaultProxy& proxy) {
    return "ftp://ftpuser:ftppass@127.0.0.1:" + std::to_string(proxy.Port()) + Remote + "/big.bin";
  };
  {
    ftptest::FaultProxy proxy(Server->Port());
    proxy.CutFirstDataPassing(700'000, ftptest::FaultProxy::Cut::Reset);
    auto r = Run({"get", "--retry", "2", via(proxy)});
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(proxy.CutsMade(), 1u);
    EXPECT_NE(r.Err.find("retrying download of " + Remote + "/big.bin in 1 s (attempt 2 of 3)"),
              std::string::npos)
        << r.Err;
    EXPECT_TRUE(ReadFile(OnLocal("big.bin")) == data);
  }
  fs::remove(OnLocal("big.bin"));
  {
    ftptest::FaultProxy proxy(Server->Port());
    proxy.CutFirstDataPassing(300'000, ftptest::FaultProxy::Cut::Reset);
    auto r = Run({"get", via(proxy)});
    EXPECT_EQ(r.ExitStatus, 1) << r.Err;
    EXPECT_EQ(proxy.CutsMade(), 1u);
    EXPECT_EQ(r.Err.find("retrying"), std::string::npos) << r.Err;
  }
  EXPECT_LE(fs::file_size(OnLocal("big.bin")), 300'000u);
  auto r = Run({"get", "--continue", Url("big.bin")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(ReadFile(OnLocal("big.bin")) == data);
}

TEST_F(ToolFeatures, MkdirParentsMakesTheWholePath) {
  auto r = Run({"mkdir", "-p", Url("one/two/three")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(fs::is_directory(OnServer("one/two/three")));
  r = Run({"mkdir", "-p", Url("one/two")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  r = Run({"mkdir", Url("one/two")});
  EXPECT_EQ(r.ExitStatus, 1) << r.Err;
}

TEST_F(ToolFeatures, VerboseTracesTheDialogueWithoutThePassword) {
  WriteFile(OnServer("a.txt"), "hello");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ls", "-v", Url("")},
        std::vector<std::string>{"get", "--verbose", Url("a.txt")}}) {
    auto r = Run(args);
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_NE(r.Err.find("> USER ftpuser\n"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("> PASS ****\n"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("< 230"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("ftppass"), std::string::npos) << r.Err;
  }
  // The background transfer's own connection is traced too.
  auto r = Run({"get", "-v", Url("a.txt")});
  EXPECT_NE(r.Err.find("> RETR "), std::string::npos) << r.Err;
}

TEST_F(ToolFeatures, FailuresCarryTheServersReason) {
  auto r = Run({"rm", Url("no-such.txt")});
  EXPECT_EQ(r.ExitStatus, 5) << r.Err;
  // Anonymous may not create folders: pyftpdlib's 550 is quoted.
  r = Run({"mkdir", Url("new", "")});
  EXPECT_EQ(r.ExitStatus, 1) << r.Err;
  EXPECT_NE(r.Err.find("(550 "), std::string::npos) << r.Err;
}

}  // namespace
