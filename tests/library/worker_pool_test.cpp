// The session's pool of logged-on workers, its limit and queue, keep-alive,
// and the waits, against the scripted server: the host session is its
// connection 0, each worker connection the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "background_helpers.h"
#include "library/BackgroundTransfersTestHooks.h"
#include "library/WorkerPool.h"
#include "support/ScriptedServer.h"

namespace {

using bgtest::Handle;
using bgtest::ScratchDir;
using ftptest::ScriptedServer;

// Restores the production intervals when a test changed them.
struct Intervals {
  Intervals(std::int64_t keep_alive_ms, std::int64_t idle_limit_ms) {
    ftpbridge::SetWorkerIntervals(keep_alive_ms, idle_limit_ms);
  }
  ~Intervals() { ftpbridge::SetWorkerIntervals(60 * 1000, 5 * 60 * 1000); }
};

class WorkerPool : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.StepTimeout(8000);
    Server.Logon().Expect("QUIT").Reply("221 Bye");
    ASSERT_NE(Host, nullptr);
    ASSERT_TRUE(login(Host.get(), ScriptedServer::Host(), Server.Port(), "anonymous", ""));
  }

  // One download of r.bin giving content on the current connection, after
  // the logon and TYPE I of its first transfer.
  ScriptedServer& Download(const std::string& content) {
    return Server.ExpectPrefix("SIZE ")
        .Reply("213 " + std::to_string(content.size()))
        .ExpectPasv()
        .Expect("RETR r.bin")
        .Reply("150 Opening")
        .DataSend(content)
        .DataClose()
        .Reply("226 Done");
  }
  ScriptedServer& Upload() {
    return Server.ExpectPrefix("SIZE ")
        .Reply("550 No such file")
        .ExpectPasv()
        .Expect("STOR r.bin")
        .Reply("150 Send it")
        .DataReceive()
        .Reply("226 Stored");
  }
  ScriptedServer& NewWorker() {
    return Server.NextConnection().Logon().Expect("TYPE I").Reply("200 Type set to I");
  }

  std::int32_t StartDownload(const std::string& local = "l.bin") {
    std::int32_t id = 0;
    EXPECT_TRUE(DownloadFile(Host.get(), "r.bin", (Dir / local).c_str(), &id));
    return id;
  }

  // Waits for the channel's end and collects it; gives the outcome.
  std::int32_t Collect(std::int32_t id) {
    const std::int32_t waited = waitChannel(Host.get(), id, 20000);
    std::int64_t transferred = 0, remaining = 0;
    const std::int32_t polled = getBytes64(Host.get(), &transferred, &remaining, id);
    EXPECT_EQ(waited, polled);
    return polled;
  }

  ftpbridge::WorkerPool& Pool() { return *bgtest::RecordOf(Host.get()).Pool; }

  bool Finish() {
    Host.reset();
    return Server.Finish();
  }

  // Waits (bounded) until the connection's last received line is line.
  bool SawLast(std::size_t connection, const std::string& line, int count = 1) {
    for (int i = 0; i < 10000; ++i) {
      const auto lines = Server.Commands(connection);
      if (!lines.empty() && lines.back() == line &&
          std::count(lines.begin(), lines.end(), line) >= count) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  ScratchDir Dir;
  ScriptedServer Server;
  Handle Host = bgtest::NewHandle();
};

TEST_F(WorkerPool, SequentialTransfersShareOneLogon) {
  constexpr int kTransfers = 50;
  bgtest::WriteFile(Dir / "up.bin", "upload");
  NewWorker();
  for (int i = 0; i < kTransfers; ++i) {
    if (i % 2 == 0) {
      Download("file " + std::to_string(i));
    } else {
      Upload();
    }
  }
  Server.Expect("QUIT").Reply("221 Bye");
  for (int i = 0; i < kTransfers; ++i) {
    SCOPED_TRACE(i);
    std::int32_t id = 0;
    if (i % 2 == 0) {
      std::remove((Dir / "l.bin").c_str());
      id = StartDownload();
    } else {
      ASSERT_TRUE(UploadFile(Host.get(), (Dir / "up.bin").c_str(), "r.bin", &id));
    }
    ASSERT_EQ(Collect(id), 4);
    if (i % 2 == 0) {
      EXPECT_EQ(bgtest::ReadFile(Dir / "l.bin"), "file " + std::to_string(i));
    }
  }
  EXPECT_TRUE(Finish()) << Server.Report();
  EXPECT_EQ(Server.Connections(), 2u);
}

// A refusal that leaves the conversation in step keeps the worker; a
// failure of the data connection does not.
TEST_F(WorkerPool, RefusedTransferKeepsItsWorkerAndABrokenOneLosesIt) {
  NewWorker()
      .ExpectPrefix("SIZE ")
      .Reply("550 No such file")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("550 No such file");
  Download("abc")
      .ExpectPrefix("SIZE ")
      .Reply("213 3")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("150 Opening")
      .DataSend("a")
      .DataClose()
      .Reply("426 Connection closed; transfer aborted")
      .Expect("QUIT")
      .Reply("221 Bye");
  NewWorker();
  Download("xyz").Expect("QUIT").Reply("221 Bye");
  const char* locals[] = {"a.bin", "b.bin", "c.bin", "d.bin"};
  const std::int32_t outcomes[] = {5, 4, 5, 4};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Collect(StartDownload(locals[i])), outcomes[i]);
  }
  EXPECT_EQ(bgtest::ReadFile(Dir / "d.bin"), "xyz");
  EXPECT_TRUE(Finish()) << Server.Report();
  EXPECT_EQ(Server.Connections(), 3u);
}

// The server ends an idle worker's connection (with or without a last word):
// the next transfer finds it out before sending anything and logs a fresh
// worker on in its place.
TEST_F(WorkerPool, WorkerClosedWhileIdleIsReplacedWithoutFailingTheTransfer) {
  const char* farewells[] = {"", "421 Timeout"};
  for (const char* farewell : farewells) {
    SCOPED_TRACE(farewell);
    NewWorker();
    Download("first");
    if (*farewell != '\0') Server.Reply(farewell);
    Server.Close();
  }
  NewWorker();
  Download("second").Expect("QUIT").Reply("221 Bye");
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Collect(StartDownload("a.bin")), 4);
    // Time for the server's close to arrive before the next transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::remove((Dir / "a.bin").c_str());
  }
  ASSERT_EQ(Collect(StartDownload("b.bin")), 4);
  EXPECT_EQ(bgtest::ReadFile(Dir / "b.bin"), "second");
  EXPECT_TRUE(Finish()) << Server.Report();
  EXPECT_EQ(Server.Connections(), 4u);
}

TEST_F(WorkerPool, IdleWorkerHearsNoopEachIntervalAndIsClosedAfterTheIdleLimit) {
  {
    Intervals intervals(300, 60 * 1000);
    NewWorker();
    Download("abc");
    Server.Expect("NOOP").Reply("200 OK").Expect("NOOP").Reply("200 OK");
    Server.Expect("QUIT").Reply("221 Bye");
    ASSERT_EQ(Collect(StartDownload()), 4);
    EXPECT_TRUE(SawLast(1, "NOOP", 2));
    Host.reset();
    EXPECT_TRUE(Server.Finish()) << Server.Report();
  }
  ScriptedServer server;
  server.StepTimeout(8000);
  server.Logon().Expect("QUIT").Reply("221 Bye");
  Handle host = bgtest::NewHandle();
  ASSERT_TRUE(login(host.get(), ScriptedServer::Host(), server.Port(), "anonymous", ""));
  Intervals intervals(60 * 1000, 200);
  server.NextConnection()
      .Logon()
      .Expect("TYPE I")
      .Reply("200 Type set to I")
      .ExpectPrefix("SIZE ")
      .Reply("550 No such file")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("550 No such file")
      .Expect("QUIT")
      .Reply("221 Bye");
  std::int32_t id = 0;
  ASSERT_TRUE(DownloadFile(host.get(), "r.bin", (Dir / "x.bin").c_str(), &id));
  EXPECT_EQ(waitChannel(host.get(), id, 20000), FTPBRIDGE_STATUS_FAILED);
  // The idle worker said goodbye on its own; nothing is left to close.
  for (int i = 0; i < 10000; ++i) {
    const auto lines = server.Commands(1);
    if (!lines.empty() && lines.back() == "QUIT") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(server.Commands(1).back(), "QUIT");
  {
    std::lock_guard<std::mutex> lock(bgtest::RecordOf(host.get()).Pool->Mutex);
    EXPECT_TRUE(bgtest::RecordOf(host.get()).Pool->Idle.empty());
  }
  // With nothing left to keep, the keeper ends too (its hold on the code
  // with it): no thread of the library outlives the idle workers.
  bool keeper_ended = false;
  for (int i = 0; i < 10000 && !keeper_ended; ++i) {
    {
      std::lock_guard<std::mutex> lock(bgtest::RecordOf(host.get()).Pool->Mutex);
      keeper_ended = bgtest::RecordOf(host.get()).Pool->KeeperEnded;
    }
    if (!keeper_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(keeper_ended);
  host.reset();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(WorkerPool, LimitIsZeroToSixtyFour) {
  struct Case {
    std::int32_t n;
    bool accepted;
  };
  const Case cases[] = {{-1, false}, {0, true}, {1, true},          {64, true},
                        {65, false}, {3, true}, {INT32_MIN, false}, {INT32_MAX, false}};
  std::int32_t limit = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(SetMaxConnections(Host.get(), c.n), c.accepted) << c.n;
    if (c.accepted) limit = c.n;
    std::lock_guard<std::mutex> lock(Pool().Mutex);
    EXPECT_EQ(Pool().Limit, limit) << c.n;
  }
  EXPECT_FALSE(SetMaxConnections(nullptr, 1));
  Handle fresh = bgtest::NewHandle();
  EXPECT_TRUE(SetMaxConnections(fresh.get(), 2));
  EXPECT_TRUE(Finish()) << Server.Report();
}

// With one worker allowed, later transfers wait (running status, nothing
// moved); a stop ends a waiting one at once, and the release ends the rest,
// waking the threads that wait for them. No waiting transfer connects.
TEST_F(WorkerPool, WaitingTransfersEndAtOnceOnStopAndRelease) {
  ASSERT_TRUE(SetMaxConnections(Host.get(), 1));
  const std::string content = bgtest::RandomBytes(16 << 20, 3);
  bgtest::WriteFile(Dir / "up.bin", content);
  NewWorker()
      .ExpectPrefix("SIZE ")
      .Reply("550 No such file")
      .ExpectPasv()
      .Expect("STOR r.bin")
      .Reply("150 Send it")
      .DataOpen()
      .Pause(3000)
      .DataReceive()
      .Reply("426 Connection closed; transfer aborted")
      .Expect("QUIT")
      .ExpectClose();
  std::int32_t running = 0;
  ASSERT_TRUE(UploadFile(Host.get(), (Dir / "up.bin").c_str(), "r.bin", &running));
  const std::int32_t stopped = StartDownload("b.bin");
  std::int32_t released = 0;
  ASSERT_TRUE(UploadFile(Host.get(), (Dir / "up.bin").c_str(), "r.bin", &released));
  ASSERT_TRUE(bgtest::PollUntil(Host.get(), running, [](std::int32_t status, std::int64_t n) {
    return status == FTPBRIDGE_STATUS_UPLOADING && n > 0;
  }));
  std::int32_t transferred = -1, remaining = -1;
  EXPECT_EQ(getBytes(Host.get(), &transferred, &remaining, stopped), FTPBRIDGE_STATUS_DOWNLOADING);
  EXPECT_EQ(transferred, 0);
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(waitChannel(Host.get(), released, 50), FTPBRIDGE_STATUS_UPLOADING);

  EXPECT_EQ(stopChannel(Host.get(), stopped), 0);
  EXPECT_EQ(waitChannel(Host.get(), stopped, 0), FTPBRIDGE_STATUS_FAILED);
  EXPECT_EQ(waitAnyChannel(Host.get(), 0), stopped);
  EXPECT_EQ(getBytes(Host.get(), &transferred, &remaining, stopped), FTPBRIDGE_STATUS_FAILED);
  EXPECT_EQ(waitAnyChannel(Host.get(), 0), 0);

  std::atomic<std::int32_t> waited_one{-7}, waited_any{-7};
  ftpbridge_handle raw = Host.get();
  std::thread one([&] { waited_one = waitChannel(raw, released, -1); });
  std::thread any([&] { waited_any = waitAnyChannel(raw, -1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(waited_one.load(), -7);
  EXPECT_EQ(waited_any.load(), -7);
  Host.reset();
  one.join();
  any.join();
  EXPECT_EQ(waited_one.load(), FTPBRIDGE_STATUS_FAILED);
  EXPECT_TRUE(waited_any.load() == released || waited_any.load() == -1) << waited_any.load();
  EXPECT_EQ(waitChannel(raw, released, 0), FTPBRIDGE_STATUS_UNKNOWN);
  EXPECT_EQ(waitAnyChannel(raw, 0), -1);
  EXPECT_TRUE(Server.Finish()) << Server.Report();
  EXPECT_EQ(Server.Connections(), 2u);
}

// A worker logon answered 421 while another worker is connected: the
// transfer waits for that worker instead of failing, and the limit becomes
// the number connected.
TEST_F(WorkerPool, LogonRefusedWith421WaitsAndLowersTheLimit) {
  NewWorker()
      .ExpectPrefix("SIZE ")
      .Reply("213 5")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("150 Opening")
      .DataSend("first")
      .DataHold(800)
      .DataClose()
      .Reply("226 Done");
  Download("again").Expect("QUIT").Reply("221 Bye");
  Server.NextConnection().Greet("421 Too many connections").ExpectClose();
  const std::int32_t first = StartDownload("a.bin");
  ASSERT_TRUE(bgtest::PollUntil(Host.get(), first, [](std::int32_t status, std::int64_t n) {
    return status == FTPBRIDGE_STATUS_DOWNLOADING && n == 5;
  }));
  const std::int32_t second = StartDownload("b.bin");
  ASSERT_GT(second, 0);
  {
    std::lock_guard<std::mutex> lock(Pool().Mutex);
    EXPECT_EQ(Pool().Limit, 1);
    EXPECT_EQ(Pool().Queue.size(), 1u);
  }
  std::int64_t transferred = -1, remaining = -1;
  EXPECT_EQ(getBytes64(Host.get(), &transferred, &remaining, second), FTPBRIDGE_STATUS_DOWNLOADING);
  EXPECT_EQ(transferred, 0);
  EXPECT_EQ(Collect(first), 4);
  EXPECT_EQ(Collect(second), 4);
  EXPECT_EQ(bgtest::ReadFile(Dir / "b.bin"), "again");
  EXPECT_TRUE(Finish()) << Server.Report();
  EXPECT_EQ(Server.Connections(), 3u);
}

// A waiting transfer whose own logon is refused ends with 5 and the reason.
TEST_F(WorkerPool, RefusedLogonOfAWaitingTransferEndsIt) {
  ASSERT_TRUE(SetMaxConnections(Host.get(), 1));
  NewWorker()
      .ExpectPrefix("SIZE ")
      .Reply("213 5")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("150 Opening")
      .DataSend("first")
      .DataHold(500)
      .DataClose()
      .Reply("426 Connection closed; transfer aborted")
      .Expect("QUIT")
      .Reply("221 Bye");
  Server.NextConnection()
      .Greet()
      .Expect("USER anonymous")
      .Reply("331 Password please")
      .Expect("PASS ")
      .Reply("530 Login incorrect")
      .ExpectClose();
  const std::int32_t first = StartDownload("a.bin");
  const std::int32_t second = StartDownload("b.bin");
  EXPECT_EQ(Collect(first), 5);
  EXPECT_EQ(Collect(second), 5);
  char error[200] = "";
  getLastError(Host.get(), error, sizeof error);
  EXPECT_NE(std::string(error).find("530"), std::string::npos) << error;
  EXPECT_TRUE(Finish()) << Server.Report();
}

TEST_F(WorkerPool, WaitsTellTimeOutsEndsAndUnknownChannels) {
  EXPECT_EQ(waitChannel(Host.get(), 123456, 0), FTPBRIDGE_STATUS_UNKNOWN);
  EXPECT_EQ(waitChannel(Host.get(), 123456, 20), FTPBRIDGE_STATUS_UNKNOWN);
  EXPECT_EQ(waitAnyChannel(Host.get(), 0), -1);
  EXPECT_EQ(waitAnyChannel(Host.get(), -1), -1);
  EXPECT_EQ(waitChannel(nullptr, 1, -1), FTPBRIDGE_STATUS_UNKNOWN);
  EXPECT_EQ(waitAnyChannel(nullptr, -1), -1);
  NewWorker()
      .ExpectPrefix("SIZE ")
      .Reply("213 5")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("150 Opening")
      .DataSend("ab")
      .DataHold(400)
      .DataSend("cde")
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Reply("221 Bye");
  const std::int32_t id = StartDownload();
  EXPECT_EQ(waitChannel(Host.get(), id, 0), FTPBRIDGE_STATUS_DOWNLOADING);
  EXPECT_EQ(waitChannel(Host.get(), id, 30), FTPBRIDGE_STATUS_DOWNLOADING);
  EXPECT_EQ(waitAnyChannel(Host.get(), 0), 0);
  EXPECT_EQ(waitAnyChannel(Host.get(), 30), 0);
  // Another thread's wait sees the same end.
  std::atomic<std::int32_t> other{-7};
  std::thread waiter([&] { other = waitAnyChannel(Host.get(), -1); });
  EXPECT_EQ(waitChannel(Host.get(), id, -1), FTPBRIDGE_STATUS_SUCCEEDED);
  waiter.join();
  EXPECT_EQ(other.load(), id);
  // Waiting collects nothing: the next poll does.
  EXPECT_EQ(waitChannel(Host.get(), id, 0), FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_EQ(waitAnyChannel(Host.get(), 0), id);
  std::int64_t transferred = 0, remaining = 0;
  EXPECT_EQ(getBytes64(Host.get(), &transferred, &remaining, id), FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_EQ(transferred, 5);
  EXPECT_EQ(waitChannel(Host.get(), id, 0), FTPBRIDGE_STATUS_UNKNOWN);
  EXPECT_EQ(waitAnyChannel(Host.get(), 0), -1);
  EXPECT_TRUE(Finish()) << Server.Report();
}

// A new logon of the session closes its idle workers; the next transfer logs
// a worker on with the new settings.
TEST_F(WorkerPool, LoggingOnAgainEmptiesTheIdleSet) {
  NewWorker();
  Download("abc").Expect("QUIT").Reply("221 Bye");
  ASSERT_EQ(Collect(StartDownload("a.bin")), 4);
  ScriptedServer other;
  other.StepTimeout(8000);
  other.Logon().Expect("QUIT").Reply("221 Bye");
  other.NextConnection().Logon().Expect("TYPE I").Reply("200 Type set to I");
  other.ExpectPrefix("SIZE ")
      .Reply("213 3")
      .ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("150 Opening")
      .DataSend("xyz")
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Reply("221 Bye");
  ASSERT_TRUE(login(Host.get(), ScriptedServer::Host(), other.Port(), "anonymous", ""));
  EXPECT_TRUE(SawLast(1, "QUIT"));
  ASSERT_EQ(Collect(StartDownload("b.bin")), 4);
  EXPECT_EQ(bgtest::ReadFile(Dir / "b.bin"), "xyz");
  Host.reset();
  EXPECT_TRUE(Server.Finish()) << Server.Report();
  EXPECT_TRUE(other.Finish()) << other.Report();
}

}  // namespace

namespace {

// An idle worker that does not answer its keep-alive NOOP is closed, and the
// next transfer logs a fresh one on.
TEST_F(WorkerPool, SilentIdleWorkerIsClosedAndReplaced) {
  ASSERT_TRUE(SetTimeout(Host.get(), 1));
  Intervals intervals(100, 60 * 1000);
  NewWorker();
  Download("abc").Expect("NOOP").Expect("QUIT").ExpectClose();
  NewWorker();
  Download("xyz").Expect("QUIT").Reply("221 Bye");
  ASSERT_EQ(Collect(StartDownload("a.bin")), 4);
  EXPECT_TRUE(SawLast(1, "QUIT"));
  {
    std::lock_guard<std::mutex> lock(Pool().Mutex);
    EXPECT_TRUE(Pool().Idle.empty());
    EXPECT_EQ(Pool().Connected, 0);
  }
  // The next transfer finds no idle worker and makes one.
  ftpbridge::SetWorkerIntervals(60 * 1000, 60 * 1000);
  ASSERT_EQ(Collect(StartDownload("b.bin")), 4);
  EXPECT_EQ(bgtest::ReadFile(Dir / "b.bin"), "xyz");
  EXPECT_TRUE(Finish()) << Server.Report();
}

// Lowering the limit stops nothing: both running transfers succeed, and the
// worker that ends first, one too many now, is closed instead of kept.
TEST_F(WorkerPool, LoweredLimitStopsNothingAndClosesTheWorkerBeyondIt) {
  for (int hold : {300, 1500}) {
    NewWorker()
        .ExpectPrefix("SIZE ")
        .Reply("213 4")
        .ExpectPasv()
        .Expect("RETR r.bin")
        .Reply("150 Opening")
        .DataSend("da")
        .DataHold(hold)
        .DataSend("ta")
        .DataClose()
        .Reply("226 Done")
        .Expect("QUIT")
        .Reply("221 Bye");
  }
  const std::int32_t first = StartDownload("a.bin");
  const std::int32_t second = StartDownload("b.bin");
  for (std::int32_t id : {first, second}) {
    ASSERT_TRUE(bgtest::PollUntil(Host.get(), id, [](std::int32_t status, std::int64_t n) {
      return status == FTPBRIDGE_STATUS_DOWNLOADING && n == 2;
    }));
  }
  ASSERT_TRUE(SetMaxConnections(Host.get(), 1));
  EXPECT_EQ(Collect(first), 4);
  EXPECT_TRUE(SawLast(1, "QUIT"));
  EXPECT_EQ(Collect(second), 4);
  {
    std::lock_guard<std::mutex> lock(Pool().Mutex);
    EXPECT_EQ(Pool().Idle.size(), 1u);
    EXPECT_EQ(Pool().Connected, 1);
  }
  EXPECT_EQ(bgtest::ReadFile(Dir / "b.bin"), "data");
  EXPECT_TRUE(Finish()) << Server.Report();
}

}  // namespace
