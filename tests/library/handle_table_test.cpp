// Handles are numbers that are never given out twice, and a session released
// while another thread's call still runs on it outlives that call.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "ftpbridge.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"

namespace {

using ftptest::ScriptedServer;

TEST(Handles, AreNeverGivenOutTwice) {
  std::set<ftpbridge_handle> seen;
  for (int i = 0; i < 200; ++i) {
    ftpbridge_handle h = getCFtpClient();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(seen.insert(h).second) << "handle given out again";
    releaseCFtpClient(h);
  }
}

// The release returns at once; the login goes on to its end, and the
// session says goodbye only when the login has returned.
TEST(Handles, ReleaseDuringAnotherThreadsCallWaitsForNothingAndBreaksNothing) {
  ftptest::TempDir cwd(true);
  ScriptedServer server;
  server.Pause(600).Logon().Expect("QUIT").Reply("221 Bye").ExpectClose();
  ftpbridge_handle h = getCFtpClient();
  ASSERT_NE(h, nullptr);
  bool logged_on = false;
  std::thread caller(
      [&] { logged_on = login(h, ScriptedServer::Host(), server.Port(), "anonymous", ""); });
  while (server.Connections() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  releaseCFtpClient(h);
  EXPECT_FALSE(Noop(h));
  EXPECT_FALSE(IsConnected(h));
  releaseCFtpClient(h);
  caller.join();
  EXPECT_TRUE(logged_on);
  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_FALSE(std::filesystem::exists("ftp_err"));
}

}  // namespace
