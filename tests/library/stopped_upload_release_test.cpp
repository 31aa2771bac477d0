// Releasing a session right after stopping its upload to a server that has
// stopped reading: the stopped data connection is closed at once, and what
// is left to say (the final reply, QUIT) is bounded by one time-out in all,
// not one time-out each.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "background_helpers.h"
#include "library/Frame.h"
#include "support/ScriptedServer.h"

namespace {

using ftptest::ScriptedServer;
using Clock = std::chrono::steady_clock;

TEST(StoppedUploadRelease, EndsWithinOneTimeoutWhenTheServerStoppedReading) {
  constexpr int kSilentMs = 3 * ftpbridge::kTimeoutSeconds * 1000;
  bgtest::ScratchDir dir;
  // More than the socket buffers of both ends hold, so that the worker is
  // stuck in a send when the stop comes.
  bgtest::WriteFile(dir / "l.bin", bgtest::RandomBytes(std::size_t{64} << 20, 5));

  ScriptedServer server;
  server.StepTimeout(kSilentMs + 5000);
  server.Logon().Expect("QUIT").Reply("221 Bye");
  // The worker's connection: it accepts the data connection and then reads
  // nothing and answers nothing for three time-outs.
  server.NextConnection()
      .Logon()
      .Expect("TYPE I")
      .Reply("200 Type set to I")
      .ExpectPrefix("SIZE ")
      .Reply("550 No such file")
      .ExpectPasv()
      .Expect("STOR r.bin")
      .Reply("150 Send it")
      .DataOpen()
      .DataHold(kSilentMs);

  bgtest::Handle host = bgtest::NewHandle();
  ASSERT_TRUE(login(host.get(), ScriptedServer::Host(), server.Port(), "anonymous", ""));
  std::int32_t id = 0;
  ASSERT_TRUE(UploadFile(host.get(), (dir / "l.bin").c_str(), "r.bin", &id));
  // Until the first blocks have gone out (bounded).
  std::int64_t sent = 0, remaining = 0;
  std::int32_t status = FTPBRIDGE_STATUS_UPLOADING;
  for (int i = 0; i < 20000 && status == FTPBRIDGE_STATUS_UPLOADING && sent == 0; ++i) {
    status = getBytes64(host.get(), &sent, &remaining, id);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(status, FTPBRIDGE_STATUS_UPLOADING);
  ASSERT_GT(sent, 0);

  ASSERT_EQ(stopChannel(host.get(), id), 0);
  const auto start = Clock::now();
  host.reset();
  const auto took = Clock::now() - start;
  // A generous bound that tells one time-out from two or three.
  EXPECT_LT(took, std::chrono::seconds(ftpbridge::kTimeoutSeconds) + std::chrono::seconds(3))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
