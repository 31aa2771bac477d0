// Pooled background transfers on every real server, plain and TLS: many
// transfers one after another share one worker logon, a limit of two is
// never exceeded while a second thread waits for and collects the ends, and
// every byte arrives as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "background_helpers.h"
#include "support/EachRealServer.h"
#include "support/RealServer.h"

namespace {

using bgtest::Handle;
using ftptest::RealServer;

// Counts the logons the session and its workers send (USER lines).
void CountLogons(void* context, std::int32_t direction, const char* line) {
  // Only sent lines count, direction 0, so a reply that mentions USER adds nothing.
  if (direction == 0 && std::strncmp(line, "USER ", 5) == 0) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
  }
}

// The callback has to be in place before the logon, or the session's own USER line would be missed
// and the count would start at 0 instead of 1. The CA file likewise has to be known before login
// makes the TLS connection.
Handle LogOn(RealServer& real, bool tls, std::atomic<int>& logons) {
  Handle h = bgtest::NewHandle();
  EXPECT_TRUE(SetTraceCallback(h.get(), &CountLogons, &logons));
  if (tls) {
    EXPECT_TRUE(SetTlsCaFile(h.get(), real.CaFile().c_str()));
  }
  const std::string host = std::string(tls ? "FTPES://" : "") + RealServer::Host();
  EXPECT_TRUE(login(h.get(), host.c_str(), real.Port(), RealServer::User(), RealServer::Password()))
      << real.Name();
  return h;
}

// Waits for the channel's end and collects it: "" when it succeeded, else
// the status and the session's reason.
std::string Outcome(ftpbridge_handle h, std::int32_t id) {
  // The wait has no time limit and leaves the channel listed; the poll after it collects the end.
  // Both must say succeeded, otherwise the text gives both statuses, for example 5/5, and the
  // reason.
  const std::int32_t waited = waitChannel(h, id, -1);
  std::int64_t transferred = 0, remaining = 0;
  const std::int32_t status = getBytes64(h, &transferred, &remaining, id);
  if (waited == FTPBRIDGE_STATUS_SUCCEEDED && status == FTPBRIDGE_STATUS_SUCCEEDED) return "";
  char reason[512] = "";
  getLastError(h, reason, sizeof reason);
  return std::to_string(waited) + "/" + std::to_string(status) + ": " + reason;
}

void PooledTransfers(RealServer& real, bool tls) {
  bgtest::ScratchDir dir;
  // Declared before the session and so destroyed after it: the trace callback holds a pointer to
  // this counter until the session is released.
  std::atomic<int> logons{0};
  Handle h = LogOn(real, tls, logons);
  ASSERT_EQ(logons.load(), 1);
  const std::string prefix = std::string("pool-") + (tls ? "tls-" : "plain-");

  // One after another: every transfer on the same worker.
  constexpr int kSequential = 20;
  for (int i = 0; i < kSequential; ++i) {
    SCOPED_TRACE(i);
    const std::string content = bgtest::RandomBytes(i == 7 ? (1 << 20) + 5 : 1000 + i, i);
    const std::string name = prefix + "seq" + std::to_string(i);
    std::int32_t id = 0;
    bgtest::WriteFile(dir / name, content);
    ASSERT_TRUE(UploadFile(h.get(), (dir / name).c_str(), name.c_str(), &id));
    // Collecting each end before the next start keeps the transfers from overlapping, so one
    // worker is enough.
    ASSERT_EQ(Outcome(h.get(), id), "");
    ASSERT_TRUE(DownloadFile(h.get(), name.c_str(), (dir / (name + ".back")).c_str(), &id));
    ASSERT_EQ(Outcome(h.get(), id), "");
    EXPECT_TRUE(bgtest::ReadFile(real.Root() + "/" + name) == content);
    EXPECT_TRUE(bgtest::ReadFile(dir / (name + ".back")) == content);
  }
  // Forty transfers, two logons: the session's own and one worker's.
  EXPECT_EQ(logons.load(), 2);

  // Ten at once with at most two workers; another thread collects the ends.
  ASSERT_TRUE(SetMaxConnections(h.get(), 2));
  constexpr int kAtOnce = 10;
  std::vector<std::string> contents;
  for (int i = 0; i < kAtOnce; ++i) {
    contents.push_back(bgtest::RandomBytes(200000 + i, 100 + i));
    const std::string name = prefix + "par" + std::to_string(i);
    // Even numbers are uploads and start from a local file, odd ones are downloads and start from
    // a file on the server; at the end both places must hold every file.
    if (i % 2 == 0) {
      bgtest::WriteFile(dir / name, contents[i]);
    } else {
      bgtest::WriteFile(real.Root() + "/" + name, contents[i]);
    }
  }
  std::atomic<int> collected{0}, succeeded{0};
  ftpbridge_handle raw = h.get();
  std::thread collector([&] {
    while (collected.load() < kAtOnce) {
      const std::int32_t id = waitAnyChannel(raw, 30000);
      // 0 is a time-out: after 30 seconds without an end the collector gives up, and the count of
      // successes checked below falls short.
      if (id == 0) break;
      // A negative id means that no channel is listed, which is normal here until the first
      // transfer has started.
      if (id < 0) {
        std::this_thread::yield();
        continue;
      }
      std::int64_t transferred = 0, remaining = 0;
      const std::int32_t status = getBytes64(raw, &transferred, &remaining, id);
      if (status == FTPBRIDGE_STATUS_SUCCEEDED) ++succeeded;
      if (status == FTPBRIDGE_STATUS_SUCCEEDED || status == FTPBRIDGE_STATUS_FAILED) ++collected;
    }
  });
  for (int i = 0; i < kAtOnce; ++i) {
    const std::string name = prefix + "par" + std::to_string(i);
    std::int32_t id = 0;
    // EXPECT and not ASSERT: returning from here would destroy the collector thread while it is
    // still joinable, which terminates the process.
    EXPECT_TRUE(i % 2 == 0 ? UploadFile(raw, (dir / name).c_str(), name.c_str(), &id)
                           : DownloadFile(raw, name.c_str(), (dir / name).c_str(), &id));
  }
  collector.join();
  EXPECT_EQ(succeeded.load(), kAtOnce);
  // The two logons so far and at most one more, since the limit of two allows one worker beside
  // the one already there.
  EXPECT_LE(logons.load(), 3);
  for (int i = 0; i < kAtOnce; ++i) {
    const std::string name = prefix + "par" + std::to_string(i);
    EXPECT_TRUE(bgtest::ReadFile(real.Root() + "/" + name) == contents[i]) << name;
    EXPECT_TRUE(bgtest::ReadFile(dir / name) == contents[i]) << name;
  }
}

TEST(WorkerPoolRealServers, PooledTransfersAreByteExactPlain) {
  ftptest::ForEachRealServer([](RealServer& real) { PooledTransfers(real, false); });
}

TEST(WorkerPoolRealServers, PooledTransfersAreByteExactOverTls) {
  RealServer::StartShared(RealServer::TlsNames());
  for (const std::string& name : RealServer::TlsNames()) {
    SCOPED_TRACE(name);
    if (auto why = RealServer::Unavailable(name); !why.empty()) {
      // Passing over one server in the loop, without GTEST_SKIP, lets the others still run.
      std::cout << "skipping " << name << ": " << why << "\n";
      continue;
    }
    RealServer& real = RealServer::Shared(name);
    ASSERT_TRUE(real.Running()) << real.Error();
    PooledTransfers(real, true);
    // A fatal failure inside PooledTransfers returns from that function alone; without this check
    // the loop would go on to the next server.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
