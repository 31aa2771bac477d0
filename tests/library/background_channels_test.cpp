// Background channels through the exports, against the scripted server: the
// host session is its connection 0, each worker the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "background_helpers.h"
#include "library/ChannelLock.h"
#include "support/ScriptedServer.h"

namespace {

using bgtest::Handle;
using bgtest::ListedChannels;
using bgtest::ScratchDir;
using ftptest::ScriptedServer;

enum class Direction { Download, Upload };

// Holds one logged-on host session and the script of every connection it causes. A test first
// queues its worker scripts, then starts transfers and polls them, and ends with Finish(), which
// checks that the scripts were played out.
class BackgroundChannels : public ::testing::Test {
 protected:
  // The script for connection 0 must be queued before login() connects. Its QUIT step stays open
  // through the whole test and is met when the host session is released.
  void SetUp() override {
    Server.StepTimeout(8000);
    Server.Logon().Expect("QUIT").Reply("221 Bye");
    ASSERT_NE(Host, nullptr);
    ASSERT_TRUE(login(Host.get(), ScriptedServer::Host(), Server.Port(), "anonymous", ""));
  }

  // A worker that logs on, asks the type and the size, and opens a passive
  // data connection for command.
  ScriptedServer& Worker(const std::string& command, const std::string& size_reply) {
    // Steps added after NextConnection() belong to the new connection. The server is returned so
    // that the caller can append the replies to command and the data steps, which must happen
    // before the transfer is started.
    return Server.NextConnection()
        .Logon()
        .Expect("TYPE I")
        .Reply("200 Type set to I")
        .ExpectPrefix("SIZE ")
        .Reply(size_reply)
        .ExpectPasv()
        .Expect(command);
  }

  // Both directions use the same pair of names, l.bin in the scratch folder and r.bin on the
  // server. An upload needs l.bin to exist first; for a download, an existing l.bin is a partial
  // file to be continued.
  bool Start(Direction direction, std::int32_t& id) {
    return direction == Direction::Download
               ? DownloadFile(Host.get(), "r.bin", (Dir / "l.bin").c_str(), &id)
               : UploadFile(Host.get(), (Dir / "l.bin").c_str(), "r.bin", &id);
  }

  // Releases the host session (its QUIT ends connection 0) and waits for
  // every script to end.
  bool Finish() {
    Host.reset();
    return Server.Finish();
  }

  // Waits (bounded) until the only listed channel's thread has stored its
  // outcome, without polling it.
  bool WaitUntilThreadEnded() {
    // With at least 1 ms of sleep per turn, the 20000 turns give the thread 20 seconds or more.
    for (int i = 0; i < 20000; ++i) {
      {
        // The guard lives in an inner block so that the lock is released before the sleep.
        ftpbridge::ChannelGuard guard;
        auto& channels = bgtest::RecordOf(Host.get()).Channels;
        // The stored outcome is read straight from the record, because a getBytes call that saw
        // the end would also take the channel off the list.
        if (channels.size() == 1 && channels[0]->Outcome.load() != 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Members are destroyed in reverse order: the host session goes first, while the server that
  // answers its QUIT still exists, and the folder goes last.
  ScratchDir Dir;
  ScriptedServer Server;
  Handle Host = bgtest::NewHandle();
};

TEST_F(BackgroundChannels, FailedWorkerLogonListsNothingAndKeepsTheIdentifier) {
  // One refused worker for each of the two directions tried below.
  for (int worker = 0; worker < 2; ++worker) {
    Server.NextConnection()
        .Greet()
        .Expect("USER anonymous")
        .Reply("331 Password please")
        .Expect("PASS ")
        .Reply("530 Login incorrect")
        .ExpectClose();
  }
  bgtest::WriteFile(Dir / "l.bin", "data");
  for (Direction direction : {Direction::Download, Direction::Upload}) {
    // 77 is a marker: a failed start must leave the caller's identifier as it was.
    std::int32_t id = 77;
    EXPECT_FALSE(Start(direction, id));
    EXPECT_EQ(id, 77);
    EXPECT_EQ(ListedChannels(Host.get()), 0u);
  }
  // Each failed worker closed its connection at once and sent nothing else.
  EXPECT_TRUE(Finish()) << Server.Report();
}

TEST_F(BackgroundChannels, EndedDownloadIsListedUntilOnePollReportsIt) {
  Worker("RETR r.bin", "213 11")
      .Reply("150 Opening")
      .DataSend("hello world")
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Reply("221 Bye");
  std::int32_t id = 0;
  ASSERT_TRUE(Start(Direction::Download, id));
  EXPECT_GT(id, 0);
  ASSERT_TRUE(WaitUntilThreadEnded());

  // Ended but not polled: still listed, still stoppable.
  EXPECT_EQ(ListedChannels(Host.get()), 1u);
  EXPECT_EQ(stopChannel(Host.get(), id), 0);
  std::int32_t remaining = -7;
  EXPECT_EQ(getBytes(Host.get(), nullptr, &remaining, id), FTPBRIDGE_STATUS_UNKNOWN);
  EXPECT_EQ(remaining, -7);
  EXPECT_EQ(ListedChannels(Host.get()), 1u);

  std::int32_t transferred = -7;
  EXPECT_EQ(getBytes(Host.get(), &transferred, &remaining, id), FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_EQ(transferred, 11);
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(ListedChannels(Host.get()), 0u);
  EXPECT_EQ(bgtest::ReadFile(Dir / "l.bin"), "hello world");

  transferred = remaining = -7;
  EXPECT_EQ(getBytes(Host.get(), &transferred, &remaining, id), FTPBRIDGE_STATUS_UNKNOWN);
  EXPECT_EQ(transferred, -7);
  EXPECT_EQ(remaining, -7);
  EXPECT_EQ(stopChannel(Host.get(), id), -1);
  EXPECT_EQ(stopChannel(Host.get(), id + 1), -1);
  EXPECT_TRUE(Finish()) << Server.Report();
}

// The worker says goodbye on its own thread before its outcome is out: a
// server that leaves QUIT unanswered (and closes only after a long silence)
// holds no poll. Each poll returns far within that silence.
TEST_F(BackgroundChannels, CollectingPollNeverWaitsForTheWorkersGoodbye) {
  constexpr int kSilenceMs = 3000;
  Worker("RETR r.bin", "213 11")
      .Reply("150 Opening")
      .DataSend("hello world")
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Pause(kSilenceMs)
      .Close();
  std::int32_t id = 0;
  ASSERT_TRUE(Start(Direction::Download, id));
  std::int32_t status = FTPBRIDGE_STATUS_DOWNLOADING;
  std::int64_t transferred = 0, remaining = 0;
  auto longest = std::chrono::steady_clock::duration::zero();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (status == FTPBRIDGE_STATUS_DOWNLOADING && std::chrono::steady_clock::now() < end) {
    const auto before = std::chrono::steady_clock::now();
    status = getBytes64(Host.get(), &transferred, &remaining, id);
    longest = std::max(longest, std::chrono::steady_clock::now() - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(status, FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_EQ(transferred, 11);
  EXPECT_LT(longest, std::chrono::milliseconds(kSilenceMs / 2));
  EXPECT_EQ(bgtest::ReadFile(Dir / "l.bin"), "hello world");
  EXPECT_TRUE(Finish()) << Server.Report();
}

// A stopped upload to a reader that has stopped reading: the data
// connection is reset at once (the server's receive ends without our
// orderly close), the final reply gets the one wait, and QUIT is not waited
// for, so the outcome (and a release after it) comes long before the
// session's 10 s time-out would let an unanswered QUIT go.
TEST_F(BackgroundChannels, StoppedUploadIsBrokenOffAndItsGoodbyeIsBounded) {
  const std::string content = bgtest::RandomBytes(16 << 20, 3);
  bgtest::WriteFile(Dir / "l.bin", content);
  Worker("STOR r.bin", "550 No such file")
      .Reply("150 Send it")
      .DataOpen()
      .Pause(600)
      .DataReceive()
      .Reply("426 Connection closed; transfer aborted")
      .Expect("QUIT")
      .ExpectClose();
  std::int32_t id = 0;
  ASSERT_TRUE(Start(Direction::Upload, id));
  ASSERT_TRUE(bgtest::PollUntil(Host.get(), id, [](std::int32_t status, std::int64_t n) {
    return status == FTPBRIDGE_STATUS_UPLOADING && n > 0;
  }));
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(stopChannel(Host.get(), id), 0);
  std::int64_t transferred = 0, remaining = 0;
  EXPECT_EQ(bgtest::PollUntilEnded(Host.get(), id, transferred, remaining),
            FTPBRIDGE_STATUS_FAILED);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
  EXPECT_LT(Server.ReceivedData(1).size(), content.size());
  EXPECT_TRUE(Finish()) << Server.Report();
}

// A stop is never a success, whatever the server says at the end: a server
// that answers 226 to a stopped download or upload does not make it whole.
// The count is what moved: the local file's size for a download; for an
// upload, at least what the server received before the reset.
TEST_F(BackgroundChannels, StoppedTransferEndsFailedWhenTheServerSays226) {
  const std::string content = bgtest::RandomBytes(16 << 20, 4);
  std::size_t upload_connection = 0;
  std::int64_t uploaded = 0;
  for (Direction direction : {Direction::Download, Direction::Upload}) {
    SCOPED_TRACE(direction == Direction::Download ? "download" : "upload");
    const bool download = direction == Direction::Download;
    bgtest::WriteFile(Dir / "l.bin", download ? std::string() : content);
    if (download) {
      Worker("RETR r.bin", "213 " + std::to_string(content.size()))
          .Reply("150 Opening")
          .DataSend(content, 65536, 5)
          .Reply("226 Done")
          .Expect("QUIT")
          .ExpectClose();
    } else {
      Worker("STOR r.bin", "550 No such file")
          .Reply("150 Send it")
          .DataOpen()
          .Pause(300)
          .DataReceive()
          .Reply("226 Stored")
          .Expect("QUIT")
          .ExpectClose();
    }
    const std::size_t connection = Server.Connections();
    std::int32_t id = 0;
    ASSERT_TRUE(Start(direction, id));
    ASSERT_TRUE(bgtest::PollUntil(Host.get(), id, [](std::int32_t status, std::int64_t n) {
      return bgtest::Running(status) && n > 0;
    }));
    EXPECT_EQ(stopChannel(Host.get(), id), 0);
    std::int64_t transferred = 0, remaining = 0;
    EXPECT_EQ(bgtest::PollUntilEnded(Host.get(), id, transferred, remaining),
              FTPBRIDGE_STATUS_FAILED);
    EXPECT_LT(transferred, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(transferred + remaining, static_cast<std::int64_t>(content.size()));
    char reason[64] = {};
    getLastError(Host.get(), reason, sizeof reason);
    EXPECT_STREQ(reason, "stopped");
    if (download) {
      EXPECT_EQ(static_cast<std::int64_t>(bgtest::ReadFile(Dir / "l.bin").size()), transferred);
    } else {
      upload_connection = connection;
      uploaded = transferred;
    }
  }
  EXPECT_TRUE(Finish()) << Server.Report();
  EXPECT_LE(static_cast<std::int64_t>(Server.ReceivedData(upload_connection).size()), uploaded);
#ifndef _WIN32
  // Under Wine the scripted server's receive does not tell the abortive
  // close from an orderly one.
  EXPECT_EQ(Server.ResetReceives(), 1u);
#endif
}

// A transfer that failed (the server reset its data connection and then
// answers nothing): the final reply gets the one time-out the goodbyes share,
// QUIT's reply is not waited for, so the outcome comes after one time-out,
// not two.
TEST_F(BackgroundChannels, GoodbyesAfterAFailedTransferShareOneTimeout) {
  constexpr int kTimeoutSeconds = 3;
  ASSERT_TRUE(SetTimeout(Host.get(), kTimeoutSeconds));
  Worker("RETR r.bin", "213 100000")
      .Reply("150 Opening")
      .DataSend("abc")
      .DataReset()
      .Pause(3 * kTimeoutSeconds * 1000)
      .Expect("QUIT")
      .ExpectClose();
  std::int32_t id = 0;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(Start(Direction::Download, id));
  std::int64_t transferred = 0, remaining = 0;
  EXPECT_EQ(bgtest::PollUntilEnded(Host.get(), id, transferred, remaining),
            FTPBRIDGE_STATUS_FAILED);
  const auto took = std::chrono::steady_clock::now() - started;
  // A generous bound that tells one time-out from two.
  EXPECT_LT(took, std::chrono::milliseconds(kTimeoutSeconds * 1500))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_TRUE(Finish()) << Server.Report();
}

TEST_F(BackgroundChannels, UploadUnderWayIsNeverCollected) {
  const std::string content = bgtest::RandomBytes(300000, 1);
  bgtest::WriteFile(Dir / "l.bin", content);
  Worker("STOR r.bin", "550 No such file")
      .Reply("150 Send it")
      .DataOpen()
      .Pause(400)
      .DataReceive()
      .Reply("226 Stored")
      .Expect("QUIT")
      .Reply("221 Bye");
  std::int32_t id = 0;
  ASSERT_TRUE(Start(Direction::Upload, id));
  int running_polls = 0;
  std::int32_t status = FTPBRIDGE_STATUS_UPLOADING;
  std::int64_t transferred = 0, remaining = 0;
  while (status == FTPBRIDGE_STATUS_UPLOADING) {
    status = getBytes64(Host.get(), &transferred, &remaining, id);
    if (status != FTPBRIDGE_STATUS_UPLOADING) break;
    ++running_polls;
    ASSERT_EQ(ListedChannels(Host.get()), 1u);
  }
  EXPECT_GT(running_polls, 0);
  EXPECT_EQ(status, FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_EQ(transferred, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(ListedChannels(Host.get()), 0u);
  EXPECT_TRUE(Finish()) << Server.Report();
  EXPECT_EQ(Server.ReceivedData(1), content);
}

// The data moved, but the server's final reply refuses it: the thread's
// last store is 5, and a poll landing on the end events in between (2 for a
// download, 4 for an upload) must not be taken for the outcome.
TEST_F(BackgroundChannels, RefusedDataEndsInFailureWhereverThePollLands) {
  constexpr int kRounds = 4;
  bgtest::WriteFile(Dir / "l.bin", bgtest::RandomBytes(5000, 2));
  for (int round = 0; round < kRounds; ++round) {
    for (Direction direction : {Direction::Download, Direction::Upload}) {
      if (direction == Direction::Download) {
        Worker("RETR r.bin", "213 5000")
            .Reply("150 Opening")
            .DataSend(std::string(5000, 'x'))
            .DataClose()
            .Reply("426 Connection closed; transfer aborted");
      } else {
        Worker("STOR r.bin", "550 No such file")
            .Reply("150 Send it")
            .DataReceive()
            .Reply("452 Insufficient storage space");
      }
      Server.Expect("QUIT").Reply("221 Bye");
    }
  }
  for (int round = 0; round < kRounds; ++round) {
    for (Direction direction : {Direction::Download, Direction::Upload}) {
      SCOPED_TRACE(direction == Direction::Download ? "download" : "upload");
      std::int32_t id = 0;
      // Downloads go to another file so that the upload source stays intact.
      ASSERT_TRUE(direction == Direction::Download
                      ? DownloadFile(Host.get(), "r.bin", (Dir / "d.bin").c_str(), &id)
                      : UploadFile(Host.get(), (Dir / "l.bin").c_str(), "r.bin", &id));
      const std::int32_t running = direction == Direction::Download ? 1 : 3;
      std::set<std::int32_t> seen;
      std::int32_t status = running;
      std::int32_t transferred = 0, remaining = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (status == running && std::chrono::steady_clock::now() < end) {
        status = getBytes(Host.get(), &transferred, &remaining, id);
        seen.insert(status);
      }
      EXPECT_EQ(status, FTPBRIDGE_STATUS_FAILED);
      seen.erase(running);
      EXPECT_EQ(seen, std::set<std::int32_t>{5});
      EXPECT_EQ(getBytes(Host.get(), &transferred, &remaining, id), FTPBRIDGE_STATUS_UNKNOWN);
      std::remove((Dir / "d.bin").c_str());
    }
  }
  EXPECT_TRUE(Finish()) << Server.Report();
}

TEST_F(BackgroundChannels, TwoChannelsOfOneSessionRunAtOnce) {
  for (int i = 0; i < 2; ++i) {
    Worker("RETR r.bin", "213 11")
        .Reply("150 Opening")
        .DataSend("first")
        .DataHold(1500)
        .DataSend("second")
        .DataClose()
        .Reply("226 Done")
        .Expect("QUIT")
        .Reply("221 Bye");
  }
  std::int32_t a = 0, b = 0;
  ASSERT_TRUE(DownloadFile(Host.get(), "r.bin", (Dir / "a.bin").c_str(), &a));
  ASSERT_TRUE(DownloadFile(Host.get(), "r.bin", (Dir / "b.bin").c_str(), &b));
  EXPECT_NE(a, b);

  // Both have their first block while both are still running.
  bool together = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!together && std::chrono::steady_clock::now() < end) {
    std::int64_t ta = 0, tb = 0, ra = 0, rb = 0;
    const std::int32_t sa = getBytes64(Host.get(), &ta, &ra, a);
    const std::int32_t sb = getBytes64(Host.get(), &tb, &rb, b);
    ASSERT_EQ(sa, 1);
    ASSERT_EQ(sb, 1);
    together = ta == 5 && tb == 5;
  }
  EXPECT_TRUE(together);
  for (std::int32_t id : {a, b}) {
    std::int64_t transferred = 0, remaining = 0;
    EXPECT_EQ(bgtest::PollUntilEnded(Host.get(), id, transferred, remaining),
              FTPBRIDGE_STATUS_SUCCEEDED);
    EXPECT_EQ(transferred, 11);
  }
  EXPECT_EQ(bgtest::ReadFile(Dir / "a.bin"), "firstsecond");
  EXPECT_EQ(bgtest::ReadFile(Dir / "b.bin"), "firstsecond");
  EXPECT_TRUE(Finish()) << Server.Report();
  EXPECT_EQ(Server.Connections(), 3u);
}

// Counts beyond 32 bits: a 3 GB local file (sparse) is continued.
TEST_F(BackgroundChannels, LargeCountsAreWholeIn64BitsAndClampedIn32) {
  constexpr std::int64_t kLocal = 3000000000;
  struct Case {
    const char* size_reply;
    std::int64_t remaining64;
    std::int32_t remaining32;
    std::int32_t ended;  // short of an announced size is a failure
  };
  const Case cases[] = {
      {"213 5000000000", 5000000000 - kLocal - 3, 5000000000 - kLocal - 3, 5},
      // An unknown size leaves nothing known to remain: never below 0.
      {"550 No size", 0, 0, 4},
  };
  for (const Case& c : cases) {
    // The last 64 KiB of the (sparse) local file come again to be compared.
    Worker("REST " + std::to_string(kLocal - 65536), c.size_reply)
        .Reply("350 Restarting")
        .Expect("RETR r.bin")
        .Reply("150 Opening")
        .DataSend(std::string(65536, '\0') + "abc")
        .DataHold(800)
        .DataClose()
        .Reply("226 Done")
        .Expect("QUIT")
        .Reply("221 Bye");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size_reply);
    ASSERT_TRUE(bgtest::SparseFile(Dir / "l.bin", kLocal));
    std::int32_t id = 0;
    ASSERT_TRUE(Start(Direction::Download, id));
    ASSERT_TRUE(bgtest::PollUntil(Host.get(), id, [&](std::int32_t status, std::int64_t n) {
      return status == FTPBRIDGE_STATUS_DOWNLOADING && n == kLocal + 3;
    }));
    std::int64_t transferred64 = 0, remaining64 = 0;
    std::int32_t transferred32 = 0, remaining32 = 0;
    EXPECT_EQ(getBytes64(Host.get(), &transferred64, &remaining64, id),
              FTPBRIDGE_STATUS_DOWNLOADING);
    EXPECT_EQ(getBytes(Host.get(), &transferred32, &remaining32, id), FTPBRIDGE_STATUS_DOWNLOADING);
    EXPECT_EQ(transferred64, kLocal + 3);
    EXPECT_EQ(remaining64, c.remaining64);
    EXPECT_EQ(transferred32, INT32_MAX);
    EXPECT_EQ(remaining32, c.remaining32);
    EXPECT_EQ(bgtest::PollUntilEnded(Host.get(), id, transferred64, remaining64), c.ended);
    EXPECT_EQ(transferred64, kLocal + 3);
  }
  EXPECT_TRUE(Finish()) << Server.Report();
}

TEST_F(BackgroundChannels, WorkerTakesTheBlockSizeOfItsSession) {
  struct Case {
    std::int32_t bytes;
    bool accepted;
  };
  const Case cases[] = {{511, false},   {512, true},      {0, false},
                        {-4096, false}, {16 << 20, true}, {(16 << 20) + 1, false},
                        {4096, true}};
  std::size_t expected = 2048;
  for (const Case& c : cases) {
    EXPECT_EQ(SetBufferSize(Host.get(), c.bytes), c.accepted) << c.bytes;
    if (c.accepted) expected = static_cast<std::size_t>(c.bytes);
    EXPECT_EQ(bgtest::SessionOf(Host.get()).BufferSize(), expected) << c.bytes;
  }
  Worker("RETR r.bin", "213 3")
      .Reply("150 Opening")
      .DataSend("abc")
      .DataHold(300)
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Reply("221 Bye");
  std::int32_t id = 0;
  ASSERT_TRUE(Start(Direction::Download, id));
  {
    ftpbridge::ChannelGuard guard;
    auto& channels = bgtest::RecordOf(Host.get()).Channels;
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0]->Worker->BufferSize(), 4096u);
  }
  std::int64_t transferred = 0, remaining = 0;
  EXPECT_EQ(bgtest::PollUntilEnded(Host.get(), id, transferred, remaining),
            FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_TRUE(Finish()) << Server.Report();
}

// The worker logs on through the scheme the session used, not directly.
TEST_F(BackgroundChannels, WorkerLogsOnThroughTheSessionsScheme) {
  ScriptedServer proxy;
  proxy.StepTimeout(8000);
  auto logon = [&] {
    proxy.Greet()
        .ExpectAny()
        .Reply("331 Password please")
        .ExpectAny()
        .Reply("230 In")
        .Expect("PWD")
        .Reply("257 \"/\"")
        .Expect("CWD /")
        .Reply("250 OK");
  };
  logon();
  proxy.Expect("QUIT").Reply("221 Bye");
  proxy.NextConnection();
  logon();
  proxy.Expect("TYPE I")
      .Reply("200 Type set to I")
      .ExpectPrefix("SIZE ")
      .Reply("550 No such file")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("550 No such file")
      .Expect("QUIT")
      .Reply("221 Bye");
  Handle host = bgtest::NewHandle();
  // The server's name only travels inside the logon lines; 127.0.0.2 keeps a
  // wrong direct logon on this machine.
  ASSERT_TRUE(loginEx(host.get(), "127.0.0.2", 21, "user", "secret", "", ScriptedServer::Host(),
                      proxy.Port(), "fwuser", "fwpass", nsFTP::UserAtHost));
  std::int32_t id = 0;
  ASSERT_TRUE(DownloadFile(host.get(), "r.bin", (Dir / "l.bin").c_str(), &id));
  std::int64_t transferred = 0, remaining = 0;
  EXPECT_EQ(bgtest::PollUntilEnded(host.get(), id, transferred, remaining),
            FTPBRIDGE_STATUS_FAILED);
  host.reset();
  EXPECT_TRUE(proxy.Finish()) << proxy.Report();
  const std::vector<std::string> host_lines = proxy.Commands(0);
  const std::vector<std::string> worker_lines = proxy.Commands(1);
  ASSERT_GE(host_lines.size(), 3u);
  ASSERT_GE(worker_lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(worker_lines.begin(), worker_lines.begin() + 3),
            std::vector<std::string>(host_lines.begin(), host_lines.begin() + 3));
}

TEST(BackgroundExports, NullHandleTouchesNothing) {
  std::int32_t id = 5, transferred = 6, remaining = 7;
  std::int64_t transferred64 = 8, remaining64 = 9;
  EXPECT_FALSE(DownloadFile(nullptr, "r", "l", &id));
  EXPECT_FALSE(UploadFile(nullptr, "l", "r", &id));
  EXPECT_EQ(getBytes(nullptr, &transferred, &remaining, 1), FTPBRIDGE_STATUS_UNKNOWN);
  EXPECT_EQ(getBytes64(nullptr, &transferred64, &remaining64, 1), FTPBRIDGE_STATUS_UNKNOWN);
  EXPECT_EQ(stopChannel(nullptr, 1), -1);
  EXPECT_FALSE(SetBufferSize(nullptr, 4096));
  EXPECT_EQ(id, 5);
  EXPECT_EQ(transferred, 6);
  EXPECT_EQ(remaining, 7);
  EXPECT_EQ(transferred64, 8);
  EXPECT_EQ(remaining64, 9);
}

}  // namespace
