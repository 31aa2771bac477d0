// Many host threads on few sessions, each starting, polling and stopping
// background channels at random against a real server (pyftpdlib). Run it
// under ThreadSanitizer and AddressSanitizer: the sanitizers watch the
// channel lists, the records and the worker sessions meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "background_helpers.h"
#include "support/FdCount.h"
#include "support/RealServer.h"

namespace {

using ftptest::RealServer;

// Puts concurrent load on background transfers and checks the outcome afterwards. Each host thread
// shares a session with others, starts its own channels, then polls or stops them in random order
// until each has given a final status or a minute has passed. Threads note problems in a shared
// list and keep their channels in separate slots, which the main thread reads after joining them.
// Once the sessions are released, the landed files are compared with their sources, and the thread
// and descriptor counts must be back where they began.
constexpr int kSessions = 4;
constexpr int kThreads = 16;
constexpr int kChannelsPerThread = 4;  // 64 channels in all
constexpr int kSources = 8;

struct Channel {
  bool Download = true;
  std::string Source;       // whose bytes travel
  std::string Destination;  // where they land
  std::string Content;
  // Stays 0 if the transfer could not be started; the polling loop skips such a channel.
  std::int32_t Id = 0;
  // A third of the channels is stopped after this many polls (-1: never).
  int StopAfter = -1;
  int Polls = 0;
  bool Stopped = false;
  // Holds -1 while the channel is open, then the status that ended it.
  std::int32_t Final = -1;
};

TEST(BackgroundStress, SixteenThreadsOnFourSessionsPollAndStopAtRandom) {
  if (auto why = RealServer::Unavailable("pyftpdlib"); !why.empty()) GTEST_SKIP() << why;
  RealServer server("pyftpdlib");
  ASSERT_TRUE(server.Running()) << server.Error();
  bgtest::ScratchDir dir;

  // Sources of different sizes, from empty to several blocks' worth.
  std::vector<std::string> contents;
  std::mt19937 sizes(12345);
  for (int i = 0; i < kSources; ++i) {
    const std::size_t size =
        i == 0 ? 0 : std::uniform_int_distribution<std::size_t>(1, 600000)(sizes);
    contents.push_back(bgtest::RandomBytes(size, static_cast<std::uint32_t>(i + 1)));
    bgtest::WriteFile(server.Root() + "/src" + std::to_string(i), contents.back());
    bgtest::WriteFile(dir / ("src" + std::to_string(i)), contents.back());
  }

  // One round: kThreads host threads on kSessions sessions; names start
  // with tag.
  auto round = [&](const std::string& tag) {
    std::vector<bgtest::Handle> sessions;
    for (int s = 0; s < kSessions; ++s) {
      sessions.push_back(bgtest::NewHandle());
      ASSERT_TRUE(login(sessions.back().get(), RealServer::Host(), server.Port(),
                        RealServer::User(), RealServer::Password()));
    }

    std::mutex failures_mutex;
    std::vector<std::string> failures;
    auto fail = [&](const std::string& what) {
      std::lock_guard<std::mutex> hold(failures_mutex);
      failures.push_back(what);
    };
    std::vector<std::vector<Channel>> results(kThreads);

    auto host_thread = [&](int t) {
      ftpbridge_handle h = sessions[t % kSessions].get();
      std::mt19937 random(1000 + t);
      std::vector<Channel>& channels = results[t];
      for (int k = 0; k < kChannelsPerThread; ++k) {
        Channel c;
        c.Download = (t + k) % 2 == 0;
        const int source = (t * kChannelsPerThread + k) % kSources;
        const std::string name = tag + "t" + std::to_string(t) + "c" + std::to_string(k);
        c.Content = contents[source];
        if (random() % 3 == 0) c.StopAfter = static_cast<int>(random() % 6);
        if (c.Download) {
          c.Source = "src" + std::to_string(source);
          c.Destination = dir / name;
          if (!DownloadFile(h, c.Source.c_str(), c.Destination.c_str(), &c.Id))
            fail(name + ": download not started");
        } else {
          c.Source = dir / ("src" + std::to_string(source));
          c.Destination = server.Root() + "/" + name;
          if (!UploadFile(h, c.Source.c_str(), name.c_str(), &c.Id))
            fail(name + ": upload not started");
        }
        channels.push_back(std::move(c));
      }

      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      std::size_t open = channels.size();
      while (open > 0 && std::chrono::steady_clock::now() < end) {
        Channel& c = channels[random() % channels.size()];
        if (c.Final != -1 || c.Id == 0) continue;
        const unsigned action = random() % 100;
        if (c.Polls == c.StopAfter && !c.Stopped) {
          if (stopChannel(h, c.Id) != 0) fail("stop of a listed channel refused");
          c.Stopped = true;
        } else if (action < 2) {
          std::int32_t left = 0;
          if (getBytes(h, nullptr, &left, c.Id) != FTPBRIDGE_STATUS_UNKNOWN)
            fail("poll without a count pointer answered");
        } else {
          std::int32_t done = 0, left = 0;
          const std::int32_t status = getBytes(h, &done, &left, c.Id);
          ++c.Polls;
          if (status == FTPBRIDGE_STATUS_SUCCEEDED || status == FTPBRIDGE_STATUS_FAILED) {
            c.Final = status;
            --open;
            if (getBytes(h, &done, &left, c.Id) != FTPBRIDGE_STATUS_UNKNOWN)
              fail("collected channel answered");
          } else if (status !=
                     (c.Download ? FTPBRIDGE_STATUS_DOWNLOADING : FTPBRIDGE_STATUS_UPLOADING)) {
            fail("unexpected status " + std::to_string(status));
            c.Final = status;
            --open;
          }
        }
        if (random() % 8 == 0)
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      }
      if (open > 0) fail("thread " + std::to_string(t) + ": channels still running at the end");
    };

    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) hosts.emplace_back(host_thread, t);
    for (auto& thread : hosts) thread.join();
    sessions.clear();

    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    int finished = 0, stopped = 0;
    for (const auto& channels : results) {
      for (const Channel& c : channels) {
        SCOPED_TRACE(c.Destination);
        const std::string landed = bgtest::ReadFile(c.Destination);
        if (!c.Stopped) {
          EXPECT_EQ(c.Final, 4);
          EXPECT_TRUE(landed == c.Content) << landed.size() << " of " << c.Content.size();
          ++finished;
        } else {
          EXPECT_TRUE(c.Final == 4 || c.Final == 5) << c.Final;
          EXPECT_LE(landed.size(), c.Content.size());
          EXPECT_TRUE(c.Content.compare(0, landed.size(), landed) == 0);
          ++stopped;
        }
      }
    }
    EXPECT_GT(finished, 0);
    EXPECT_GT(stopped, 0);
    std::printf("%d channels finished, %d stopped\n", finished, stopped);
  };

#ifdef _WIN32
  // The first threads that log on and transfer at once make a few handles
  // that stay for the process's life (a second round in the same process
  // finds the count as it left it): a warm-up round makes them exist first.
  round("warm-");
  if (HasFailure()) return;
#endif
  const std::size_t descriptors = ftptest::OpenDescriptorCount();
  const std::size_t threads_before = bgtest::ThreadCount();
  round("");
  EXPECT_EQ(bgtest::ThreadCount(), threads_before);
  EXPECT_EQ(ftptest::OpenDescriptorCount(), descriptors);
}

}  // namespace
