// A listing of millions of lines costs the host only the rows it asked for:
// measured as the growth of a child process's peak resident size while the
// library lists 2,000,000 lines from the scripted server. POSIX only (fork,
// getrusage).
#ifndef _WIN32
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "borrowed_handle.h"
#include "ftp/FTPClient.h"
#include "ftpbridge.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

constexpr std::size_t kLines = 2000000;
constexpr long kBoundKiB = 32 * 1024;

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Outcome {
  std::int32_t Listed = 0;   // getFtpFileList
  std::int32_t Counted = 0;  // getFtpFileListN with 10 rows
  char FirstName[16] = {};
  char LastName[16] = {};
  long GrowthKiB = 0;
};

// In the child: both exports against a server sending kLines lines each.
Outcome ListInChild() {
  // 33 bytes: the whole listing stays within the 64 MiB listing limit.
  const std::string line = "-rw-r--r-- 1 a b 1 Jan 2 2020 f\r\n";
  ftptest::ScriptedServer server;
  server.Logon();
  for (const char* command : {"LIST big", "LIST big"}) {
    server.ExpectPasv()
        .Expect(command)
        .Reply("150 Here comes the listing")
        .DataSend("-rw-r--r-- 1 a b 1 Jan 02 2020 first\r\n")
        .DataRepeat(line, kLines - 2)
        .DataSend("-rw-r--r-- 1 a b 1 Jan 02 2020 last\r\n")
        .DataClose()
        .Reply("226 Done");
  }
  auto session = ftptest::MakeTestSession(std::chrono::seconds(5));
  libtest::BorrowedHandle handle(*session);
  std::vector<FileListEntry> table(1024);
  std::vector<FileListEntry> ten(10);
  Outcome out;
  if (!login(handle, ftptest::ScriptedServer::Host(), server.Port(), "anonymous", "")) return out;
  const long before = PeakKiB();
  out.Listed = getFtpFileList(handle, "big", table.data());
  out.Counted = getFtpFileListN(handle, "big", ten.data(), 10);
  out.GrowthKiB = PeakKiB() - before;
  std::snprintf(out.FirstName, sizeof out.FirstName, "%.15s", table[0].Name);
  std::snprintf(out.LastName, sizeof out.LastName, "%.15s", ten[9].Name);
  server.Finish();
  session->CloseControlConnection();
  return out;
}

TEST(ListingMemory, TwoMillionLinesCostTheHostUnder32MiB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: no peak to measure";
#endif
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    const Outcome out = ListInChild();
    const ssize_t written = write(fds[1], &out, sizeof out);
    _exit(written == static_cast<ssize_t>(sizeof out) ? 0 : 1);
  }
  close(fds[1]);
  Outcome out;
  const ssize_t got = read(fds[0], &out, sizeof out);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof out));
  EXPECT_EQ(out.Listed, 1024);
  EXPECT_EQ(out.Counted, static_cast<std::int32_t>(kLines));
  EXPECT_STREQ(out.FirstName, "first");
  EXPECT_STREQ(out.LastName, "f");
  EXPECT_LT(out.GrowthKiB, kBoundKiB);
  RecordProperty("PeakGrowthKiB", std::to_string(out.GrowthKiB));
  std::printf("peak growth while listing: %ld KiB\n", out.GrowthKiB);
}

}  // namespace
#endif  // _WIN32
