// The data path against real servers on 127.0.0.1, in both modes: active
// mode is out of the exports' reach, so only these tests take it to real
// servers. Each server has its own ways (125 instead of 150, multi-line 150
// and 226, a 226 held back until the client closes its end, SIZE refused in
// ASCII mode).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "support/DataTestKit.h"
#include "support/RealServer.h"

namespace {

using nsFTP::CTransferType;

bool Sent(const std::vector<std::string>& commands, const std::string& prefix) {
  return std::any_of(commands.begin(), commands.end(),
                     [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// A file in the served folder, owned like the folder so the login may
// append to it.
void PlaceRemote(const ftptest::RealServer& server, const std::string& name,
                 const std::string& bytes) {
  const std::string path = server.Root() + "/" + name;
  ftptest::WriteFile(path, bytes);
#ifndef _WIN32
  struct stat root {};
  if (::stat(server.Root().c_str(), &root) == 0) {
    (void)!::chown(path.c_str(), root.st_uid, root.st_gid);
  }
#endif
}

class RealServerData : public ::testing::TestWithParam<std::string> {};

// An interrupted upload is completed with APPE and an interrupted download
// with REST; both end byte-identical, and every reply is read by the command
// it belongs to (the NOOP after each transfer gets its own answer). The 5 s
// time-out is shorter than the delay of a server that waits for the client
// to close its data end before it confirms.
TEST_P(RealServerData, ResumesBothWaysInPassiveAndActiveMode) {
  if (auto why = ftptest::RealServer::Unavailable(GetParam()); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ftptest::RealServer& server = ftptest::RealServer::Shared(GetParam());
  ASSERT_TRUE(server.Running()) << server.Error();
  ftptest::TempDir dir;
  auto client = ftptest::MakeTestSession(std::chrono::seconds(5));
  ftptest::RecordingObserver observer;
  client->Observers().Attach(&observer);
  ASSERT_TRUE(client->Login(
      nsFTP::CLogonSettings(server.Host(), server.Port(), server.User(), server.Password(), "")));

  const CTransferType image{CTransferType::Image, CTransferType::NonPrint};
  const std::string bytes = ftptest::PatternBytes(300007);
  ftptest::WriteFile(dir / "source", bytes);
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    const std::string name = passive ? "resume-passive.bin" : "resume-active.bin";
    PlaceRemote(server, name, bytes.substr(0, 100000));
    nsFTP::CTransferChannel up;
    EXPECT_TRUE(client->UploadFromFile(up, dir / "source", name, false, image, passive));
    EXPECT_EQ(ftptest::ReadFile(server.Root() + "/" + name), bytes);
    EXPECT_EQ(up.Progress.ByteCount.load(), 300007);
    EXPECT_EQ(client->Noop(), nsFTP::Accepted);

    const std::string local = dir / name;
    ftptest::WriteFile(local, bytes.substr(0, 120000));
    nsFTP::CTransferChannel down;
    EXPECT_TRUE(client->DownloadToFile(down, name, local, image, passive));
    EXPECT_EQ(ftptest::ReadFile(local), bytes);
    EXPECT_EQ(down.TotalSize.load(), 300007);
    EXPECT_EQ(down.Progress.ByteCount.load(), 300007);
    EXPECT_EQ(client->Noop(), nsFTP::Accepted);
  }
  const auto commands = observer.Commands();
  EXPECT_TRUE(Sent(commands, "APPE resume-passive.bin"));
  EXPECT_TRUE(Sent(commands, "APPE resume-active.bin"));
  // The download continues from 64 KiB before the local end: those bytes
  // are read back and compared, not written again.
  EXPECT_TRUE(Sent(commands, "REST " + std::to_string(120000 - 65536)));
  EXPECT_TRUE(Sent(commands, "PORT 127,0,0,1,"));
  EXPECT_TRUE(observer.Errors().empty());
  client->Logout();
}

INSTANTIATE_TEST_SUITE_P(DataPath, RealServerData,
                         ::testing::ValuesIn(ftptest::RealServer::Names()), [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
