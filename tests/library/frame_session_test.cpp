// Making and releasing sessions, and the exports that belong to no family.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ftpbridge.h"
#include "library/Frame.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"

namespace {

using ftptest::ScriptedServer;

// The library's record has a name of its own: where the record is seen, the
// header's handle type still names nothing a host could reach into.
template <typename T>
concept Complete = requires {
  sizeof(T);
};
// sizeof of an incomplete type only makes the requires-expression false, so this can be asserted
// without a compile error. The second assert shows that the concept can also be true.
static_assert(!Complete<ftpbridge_session>);
static_assert(Complete<ftpbridge::SessionRecord>);

class Frame : public ::testing::Test {
 protected:
  // The tests look for "ftp_err" by a relative path, so the result depends on the directory they
  // run in.
  ftptest::TempDir Cwd{true};
};

TEST_F(Frame, MadeSessionIsUnconnectedWithTheLibrarySettings) {
  ftpbridge_handle h = getCFtpClient();
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(IsConnected(h));
  EXPECT_EQ(ftpbridge::SessionOf(h)->Timeout(), std::chrono::seconds(10));
  EXPECT_EQ(ftpbridge::SessionOf(h)->BufferSize(), 2048u);
  // Without a connection Logout gives false, and the check for "ftp_err" below shows that this is
  // not logged as an error.
  EXPECT_FALSE(Logout(h));
  releaseCFtpClient(h);
  releaseCFtpClient(nullptr);
  EXPECT_FALSE(std::filesystem::exists("ftp_err"));
}

TEST_F(Frame, TestWritesKkkAndItsNul) {
  char buffer[8];
  // The filler shows where writing stops: three letters and a NUL take bytes 0 to 3, so byte 4
  // must still be '#'.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(test(buffer), 3);
  EXPECT_EQ(std::string(buffer, 5), std::string("kkk\0#", 5));
}

TEST_F(Frame, LogoutAcceptedClosesTheConnection) {
  ScriptedServer server;
  server.Greet().Expect("QUIT").Reply("221 Goodbye");
  ftpbridge_handle h = getCFtpClient();
  nsFTP::CFTPClient& session = *ftpbridge::SessionOf(h);
  ASSERT_TRUE(session.OpenControlConnection("127.0.0.1", server.Port()));
  nsFTP::CServerReply greeting;
  // The greeting is read here so that the next reply waiting is the one to QUIT.
  ASSERT_TRUE(session.ReadReply(greeting));
  EXPECT_TRUE(IsConnected(h));

  EXPECT_TRUE(Logout(h));
  EXPECT_FALSE(IsConnected(h));
  EXPECT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.Commands(), std::vector<std::string>{"QUIT"});
  releaseCFtpClient(h);
  EXPECT_FALSE(std::filesystem::exists("ftp_err"));
}

TEST_F(Frame, ReleasingAConnectedSessionSaysQuit) {
  ScriptedServer server;
  server.Greet().Expect("QUIT").Reply("221 Goodbye").ExpectClose();
  ftpbridge_handle h = getCFtpClient();
  // Only the control connection is opened, with no logon, so QUIT is the one command the script
  // expects.
  ASSERT_TRUE(ftpbridge::SessionOf(h)->OpenControlConnection("127.0.0.1", server.Port()));
  releaseCFtpClient(h);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

}  // namespace
