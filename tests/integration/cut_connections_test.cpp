// Transfers through a proxy that breaks them, against vsftpd, through the
// exported functions only: every cut transfer ends with status 5, and
// calling DownloadFile or UploadFile again continues it until the file is
// whole and byte for byte the source.
// Killing the server's processes is a Linux thing: that case runs on Linux
// only.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/types.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>
#include <random>
#include <string>
#include <thread>

#include "ServerTest.h"
#include "ftpbridge.h"
#include "support/FaultProxy.h"
#include "support/RealServer.h"
#include "support/TempDir.h"

namespace {

using ftptest::FaultProxy;

#ifndef _WIN32
// The processes of the server listening on port (its listener and every
// session process below it), found through their sockets and killed at once
// by their ids, as a crash would end them.
void KillServerAt(std::uint16_t port) {
  std::istringstream tcp(ftptest::ReadFile("/proc/net/tcp"));
  std::string line, inode;
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> node;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) inode = node;
  }
  ASSERT_FALSE(inode.empty()) << "no listener on port " << port;
  const std::string target = "socket:[" + inode + "]";
  std::vector<pid_t> victims;
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", error)) {
      if (std::filesystem::read_symlink(fd.path(), error).string() == target) {
        victims.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  ASSERT_FALSE(victims.empty());
  // Every process below the listener's (the sessions) goes with it.
  for (std::size_t i = 0; i < victims.size(); ++i) {
    std::istringstream children(ftptest::ReadFile("/proc/" + std::to_string(victims[i]) + "/task/" +
                                                  std::to_string(victims[i]) + "/children"));
    for (pid_t child; children >> child;) victims.push_back(child);
  }
  for (pid_t pid : victims) ::kill(pid, SIGKILL);
}
#endif  // _WIN32

using Cut = FaultProxy::Cut;

constexpr std::size_t kSize = 3 << 20;

class CutConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = ftptest::RealServer::Unavailable("vsftpd"); !why.empty()) GTEST_SKIP() << why;
    server = std::make_unique<ftptest::RealServer>("vsftpd");
    ASSERT_TRUE(server->Running()) << server->Error();
    proxy = std::make_unique<FaultProxy>(server->Port());
    ASSERT_NE(proxy->Port(), 0);
    session = getCFtpClient();
    ASSERT_TRUE(LogOn());
  }
  void TearDown() override {
    if (session != nullptr) releaseCFtpClient(session);
    proxy.reset();
    server.reset();
  }
  bool LogOn() {
    return login(session, "127.0.0.1", proxy->Port(), ftptest::RealServer::User(),
                 ftptest::RealServer::Password());
  }
  // A file on the server's disk, owned by the login.
  void Seed(const std::string& name, const std::string& bytes) {
    const std::string path = server->Root() + "/" + name;
    ASSERT_TRUE(ftptest::WriteFile(ftptest::Utf8Path(path), bytes)) << path;
    std::filesystem::permissions(path, std::filesystem::perms::all);
  }
  // One background transfer to its end: its status.
  std::int32_t Transfer(bool download, const std::string& remote, const std::string& local) {
    std::int32_t id = 0;
    const bool started = download ? DownloadFile(session, remote.c_str(), local.c_str(), &id)
                                  : UploadFile(session, local.c_str(), remote.c_str(), &id);
    if (!started) return -2;
    return ftpit::WaitForEnd(session, id).status;
  }

  std::unique_ptr<ftptest::RealServer> server;
  std::unique_ptr<FaultProxy> proxy;
  ftpbridge_handle session = nullptr;
  ftptest::TempDir dir;
  std::mt19937_64 random{20261223};
};

// Data connections cut at random bytes: reset, closed in order, and closed
// towards us while the server finishes and answers 226 (only the size it
// announced tells the download is short).
TEST_F(CutConnections, DownloadsCutAtRandomBytesFailAndResumeToTheExactFile) {
  const std::string source = ftpit::Pattern(kSize, 7);
  Seed("cut.bin", source);
  for (Cut how : {Cut::Reset, Cut::Close, Cut::CloseToClient}) {
    SCOPED_TRACE(static_cast<int>(how));
    const std::string local = dir / ("down-" + std::to_string(static_cast<int>(how)));
    for (int round = 0; round < 3; ++round) {
      const std::int64_t have = ftptest::FileSize(ftptest::Utf8Path(local)) < 0
                                    ? 0
                                    : ftptest::FileSize(ftptest::Utf8Path(local));
      const std::uint64_t at = 1 + random() % static_cast<std::uint64_t>(kSize - have - 1);
      SCOPED_TRACE("round " + std::to_string(round) + ", cut after " + std::to_string(at));
      const std::size_t cuts = proxy->CutsMade();
      proxy->CutNextData(at, how);
      EXPECT_EQ(Transfer(true, "cut.bin", local), 5);
      EXPECT_EQ(proxy->CutsMade(), cuts + 1);
      const std::string partial = ftptest::ReadFile(ftptest::Utf8Path(local));
      ASSERT_LE(partial.size(), kSize);
      EXPECT_TRUE(ftpit::SameBytes(partial, source.substr(0, partial.size())));
    }
    EXPECT_EQ(Transfer(true, "cut.bin", local), 4);
    EXPECT_TRUE(ftpit::SameBytes(ftptest::ReadFile(ftptest::Utf8Path(local)), source));
  }
}

// An upload cut (reset, or closed so that the server stores a short file)
// fails; the next one appends the missing tail. The cut leaves data of ours
// unread in the cut connection, as a broken connection does (a proxy that
// took every byte, acknowledged it and dropped the tail could be found out
// only by asking the server for the size afterwards).
TEST_F(CutConnections, UploadsCutAtRandomBytesFailAndResumeToTheExactFile) {
  const std::string source = ftpit::Pattern(kSize, 8);
  const std::string local = dir / "up.bin";
  ASSERT_TRUE(ftptest::WriteFile(ftptest::Utf8Path(local), source)) << local;
  for (Cut how : {Cut::Reset, Cut::Close}) {
    SCOPED_TRACE(static_cast<int>(how));
    const std::string remote = "up-" + std::to_string(static_cast<int>(how)) + ".bin";
    const std::string on_disk = server->Root() + "/" + remote;
    constexpr std::int64_t kUnread = 512 << 10;
    for (int round = 0; round < 3; ++round) {
      const std::int64_t have = ftptest::FileSize(ftptest::Utf8Path(on_disk)) < 0
                                    ? 0
                                    : ftptest::FileSize(ftptest::Utf8Path(on_disk));
      if (static_cast<std::int64_t>(kSize) - have < 2 * kUnread) break;
      const std::uint64_t at = 1 + random() % static_cast<std::uint64_t>(kSize - have - kUnread);
      SCOPED_TRACE("round " + std::to_string(round) + ", cut after " + std::to_string(at));
      // A resumed upload reads the remote tail back first: the cut is for
      // the upload's own data connection.
      proxy->CutNextUpload(at, how);
      EXPECT_EQ(Transfer(false, remote, local), 5);
      const std::string stored = ftptest::ReadFile(ftptest::Utf8Path(on_disk));
      ASSERT_LE(stored.size(), kSize);
      EXPECT_TRUE(ftpit::SameBytes(stored, source.substr(0, stored.size())));
    }
    EXPECT_EQ(Transfer(false, remote, local), 4);
    EXPECT_TRUE(ftpit::SameBytes(ftptest::ReadFile(ftptest::Utf8Path(on_disk)), source));
  }
}

// The control connection breaks while the data flows: the final reply never
// comes, so the transfer fails; a new logon continues it.
TEST_F(CutConnections, ControlConnectionCutDuringADownloadFailsAndResumes) {
  const std::string source = ftpit::Pattern(kSize, 9);
  Seed("control.bin", source);
  const std::string local = dir / "control.bin";
  proxy->CutControlDuringNextData(kSize / 3);
  // The proxy may have relayed the whole file and the final reply before
  // the cut took hold (a slow client under a sanitizer): then, and only
  // then, the transfer is a success.
  const std::int32_t first = Transfer(true, "control.bin", local);
  if (first == 4) {
    EXPECT_TRUE(ftpit::SameBytes(ftptest::ReadFile(ftptest::Utf8Path(local)), source));
  } else {
    EXPECT_EQ(first, 5);
  }
  ASSERT_TRUE(LogOn());
  EXPECT_EQ(Transfer(true, "control.bin", local), 4);
  EXPECT_TRUE(ftpit::SameBytes(ftptest::ReadFile(ftptest::Utf8Path(local)), source));
}

// The server dies in the middle of a download (held still by the proxy so
// that it is surely in the middle): the transfer fails and what arrived is
// an exact beginning of the file.
TEST_F(CutConnections, ServerKilledDuringADownloadFails) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows program cannot kill the Linux server's processes";
#else
  // A server named in the environment belongs to the whole run, not to us.
  if (std::getenv("FTPBRIDGE_SERVER_VSFTPD") != nullptr) GTEST_SKIP() << "vsftpd is shared";
  // More than the sockets' buffers hold, so the server cannot have finished.
  constexpr std::size_t kLarge = 64 << 20;
  const std::string source = ftpit::Pattern(kLarge, 10);
  Seed("killed.bin", source);
  const std::string local = dir / "killed.bin";
  proxy->HoldData(true);
  std::int32_t id = 0;
  ASSERT_TRUE(DownloadFile(session, "killed.bin", local.c_str(), &id));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (proxy->DataConnections() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(proxy->DataConnections(), 1u);
  KillServerAt(server->Port());
  proxy->HoldData(false);
  EXPECT_EQ(ftpit::WaitForEnd(session, id).status, FTPBRIDGE_STATUS_FAILED);
  const std::string partial = ftptest::ReadFile(ftptest::Utf8Path(local));
  ASSERT_LT(partial.size(), kLarge);
  EXPECT_TRUE(ftpit::SameBytes(partial, source.substr(0, partial.size())));
#endif
}

}  // namespace
