// Logging on and the commands of a bare session.
#include "ServerTest.h"

#include <filesystem>

namespace ftpit {
namespace {

using Session = ServerTest;

TEST_P(Session, LogsOnOnlyWithTheRightPassword) {
  struct Case {
    const char* label;
    const char* user;
    const char* password;
    bool expected;
  };
  // One wrong password per server: pure-ftpd answers a failed logon after ~5 s.
  const Case cases[] = {
      {"user", ftptest::RealServer::User(), ftptest::RealServer::Password(), true},
      {"wrong password", ftptest::RealServer::User(), "not-the-password", false},
      {"anonymous", "anonymous", "guest@example.com", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ftpbridge_handle session = getCFtpClient();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(login(session, ftptest::RealServer::Host(), Server().Port(), c.user, c.password),
              c.expected);
    if (c.expected) {
      EXPECT_TRUE(IsConnected(session));
      EXPECT_TRUE(Noop(session));
    }
    releaseCFtpClient(session);
  }
}

TEST_P(Session, NoopAbortAndLogout) {
  ASSERT_TRUE(LogOn());
  EXPECT_TRUE(Noop(session_));
  // No transfer runs: servers answer 225/226 (or refuse), and any of these
  // replies is a completed ABOR.
  EXPECT_TRUE(Abort(session_));
  EXPECT_TRUE(Noop(session_));
  EXPECT_TRUE(Logout(session_));
  EXPECT_FALSE(IsConnected(session_));
  EXPECT_FALSE(Noop(session_));
  // The session logs on again after a logout.
  ASSERT_TRUE(LogOn());
  EXPECT_TRUE(Noop(session_));
}

TEST_P(Session, AnonymousReadsButCannotWrite) {
  const std::string text = Pattern(5000, 7);
  Seed(Remote("readme.txt"), text);
  ASSERT_TRUE(LogOn("anonymous", "guest@example.com"));
  // The same folder as anonymous logins name it.
  const std::string dir = Server().AnonymousDir() + Dir();

  const auto rows = List(dir);
  const FileListEntry* row = FindRow(rows, "readme.txt");
  ASSERT_NE(row, nullptr) << rows.size() << " rows";
  EXPECT_EQ(row->Size, 5000);

  std::int32_t channel = 0;
  ASSERT_TRUE(
      DownloadFile(session_, (dir + "/readme.txt").c_str(), Local("readme.txt").c_str(), &channel));
  EXPECT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(Local("readme.txt"))), text));

  EXPECT_FALSE(MakeDirectory(session_, (dir + "/anon dir").c_str()));
  EXPECT_FALSE(std::filesystem::exists(OnDisk(Remote("anon dir"))));

  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("up.txt")), "anonymous upload")) << Local("up.txt");
  ASSERT_TRUE(UploadFile(session_, Local("up.txt").c_str(), (dir + "/up.txt").c_str(), &channel));
  EXPECT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_FAILED);
  EXPECT_FALSE(std::filesystem::exists(OnDisk(Remote("up.txt"))));
}

FTPIT_INSTANTIATE(Session);

}  // namespace
}  // namespace ftpit
