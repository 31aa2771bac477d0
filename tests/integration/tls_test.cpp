// FTP over TLS through the exports against the real servers that require it
// (explicit AUTH TLS, and vsftpd's implicit form): the whole workflow with
// the test CA added as trust. vsftpd insists on data connections resuming
// the control connection's session and on close_notify before the close.
#include "ServerTest.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ftpit {
namespace {

using Tls = ServerTest;

std::vector<std::string> TlsServers() {
  std::vector<std::string> names = ftptest::RealServer::TlsNames();
  names.push_back("vsftpd-implicit");
  return names;
}

bool Implicit(const std::string& name) { return name.find("-implicit") != std::string::npos; }

class TlsWorkflow : public ServerTest {
 protected:
  bool TlsLogOn() {
    EXPECT_TRUE(SetTlsCaFile(session_, Server().CaFile().c_str()));
    const std::string host =
        std::string(Implicit(GetParam()) ? "ftps://" : "FTPES://") + ftptest::RealServer::Host();
    return login(session_, host.c_str(), Server().Port(), ftptest::RealServer::User(),
                 ftptest::RealServer::Password());
  }
};

TEST_P(TlsWorkflow, ListUploadDownloadRenameDelete) {
  ASSERT_TRUE(TlsLogOn());
  // Listings: a folder made on disk shows up through the protected data
  // connection.
  MakeDiskDir(Remote("sub"));
  const std::string bytes = Pattern((1u << 20) + 3, 7);
  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("up.bin")), bytes)) << Local("up.bin");

  std::int32_t channel = 0;
  ASSERT_TRUE(UploadFile(session_, Local("up.bin").c_str(), Remote("up.bin").c_str(), &channel));
  EXPECT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(OnDisk(Remote("up.bin")))), bytes));

  ASSERT_TRUE(
      DownloadFile(session_, Remote("up.bin").c_str(), Local("down.bin").c_str(), &channel));
  EXPECT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(Local("down.bin"))), bytes));

  const auto rows = List(Dir());
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_NE(FindRow(rows, "up.bin"), nullptr);
  EXPECT_EQ(FindRow(rows, "up.bin")->Size, static_cast<std::int32_t>(bytes.size()));
  EXPECT_NE(FindRow(rows, "sub"), nullptr);

  EXPECT_TRUE(Rename(session_, Remote("up.bin").c_str(), Remote("renamed.bin").c_str()));
  EXPECT_TRUE(std::filesystem::exists(OnDisk(Remote("renamed.bin"))));
  EXPECT_TRUE(Delete(session_, Remote("renamed.bin").c_str()));
  EXPECT_FALSE(std::filesystem::exists(OnDisk(Remote("renamed.bin"))));
  EXPECT_TRUE(Logout(session_));
}

constexpr std::size_t kResumeSize = 300000;
constexpr std::size_t kThird = kResumeSize / 3;
constexpr std::size_t kChecked = 65536;

// A third that differs from the source's first third except in its last
// 64 KiB (the bytes a resume reads back and compares).
std::string KeptThird(const std::string& source, unsigned seed) {
  return Pattern(kThird - kChecked, seed) + source.substr(kThird - kChecked, kChecked);
}

TEST_P(TlsWorkflow, ResumesBothWays) {
  const std::string remote = Pattern(kResumeSize, 11);
  const std::string kept = KeptThird(remote, 12);
  Seed(Remote("down.bin"), remote);
  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("partial.bin")), kept)) << Local("partial.bin");
  ASSERT_TRUE(TlsLogOn());

  std::int32_t channel = 0;
  ASSERT_TRUE(
      DownloadFile(session_, Remote("down.bin").c_str(), Local("partial.bin").c_str(), &channel));
  EXPECT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_TRUE(
      SameBytes(ftptest::ReadFile(Utf8Path(Local("partial.bin"))), kept + remote.substr(kThird)));

  // The upload's first third is already there (and differs from the
  // source before its last 64 KiB), so only a continued upload gives this
  // result.
  const std::string local = Pattern(kResumeSize, 21);
  const std::string kept_up = KeptThird(local, 22);
  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("source.bin")), local)) << Local("source.bin");
  ASSERT_TRUE(
      UploadFile(session_, Local("source.bin").c_str(), Remote("up.bin").c_str(), &channel));
  ASSERT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_SUCCEEDED);
  {
    std::fstream f(OnDisk(Remote("up.bin")), std::ios::in | std::ios::out | std::ios::binary);
    f.write(kept_up.data(), static_cast<std::streamsize>(kept_up.size()));
  }
  std::filesystem::resize_file(OnDisk(Remote("up.bin")), kThird);
  ASSERT_TRUE(
      UploadFile(session_, Local("source.bin").c_str(), Remote("up.bin").c_str(), &channel));
  EXPECT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(OnDisk(Remote("up.bin")))),
                        kept_up + local.substr(kThird)));
}

TEST_P(TlsWorkflow, StopsALargeDownload) {
  constexpr std::int64_t kSize = std::int64_t{1} << 30;
  Seed(Remote("big.bin"), "");
  std::filesystem::resize_file(OnDisk(Remote("big.bin")), kSize);
  ASSERT_TRUE(TlsLogOn());

  std::int32_t channel = 0;
  ASSERT_TRUE(
      DownloadFile(session_, Remote("big.bin").c_str(), Local("big.bin").c_str(), &channel));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::int64_t done = 0, left = 0;
  std::int32_t status = FTPBRIDGE_STATUS_DOWNLOADING;
  while (status == FTPBRIDGE_STATUS_DOWNLOADING && done == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    status = getBytes64(session_, &done, &left, channel);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(status, FTPBRIDGE_STATUS_DOWNLOADING);
  EXPECT_EQ(stopChannel(session_, channel), 0);
  const Ended end = WaitForEnd(session_, channel);
  EXPECT_EQ(end.status, FTPBRIDGE_STATUS_FAILED);
  EXPECT_LT(ftptest::FileSize(Utf8Path(Local("big.bin"))), kSize);
  EXPECT_EQ(ftptest::FileSize(Utf8Path(Local("big.bin"))), end.transferred);
  // The session is still usable after the stopped transfer.
  EXPECT_TRUE(Noop(session_));
}

// Every data connection of a session resumes the control connection's TLS
// session (vsftpd refuses one that does not), however many there are.
TEST_P(TlsWorkflow, EveryDataConnectionOfTheSessionResumes) {
  ASSERT_TRUE(TlsLogOn());
  MakeDiskDir(Remote("sub"));
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("listing " + std::to_string(i + 1));
    const auto rows = List(Dir());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(FindRow(rows, "sub"), nullptr);
  }
}

// A stopped upload breaks its data connection off (no close_notify, a
// reset): the server never takes the cut file for a whole one.
TEST_P(TlsWorkflow, StopsALargeUpload) {
  constexpr std::int64_t kSize = std::int64_t{1} << 30;
  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("big.bin")), "")) << Local("big.bin");
  std::filesystem::resize_file(Local("big.bin"), kSize);
  ASSERT_TRUE(TlsLogOn());

  std::int32_t channel = 0;
  ASSERT_TRUE(UploadFile(session_, Local("big.bin").c_str(), Remote("big.bin").c_str(), &channel));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::int64_t done = 0, left = 0;
  std::int32_t status = FTPBRIDGE_STATUS_UPLOADING;
  while (status == FTPBRIDGE_STATUS_UPLOADING && done == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    status = getBytes64(session_, &done, &left, channel);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(status, FTPBRIDGE_STATUS_UPLOADING);
  EXPECT_EQ(stopChannel(session_, channel), 0);
  const Ended end = WaitForEnd(session_, channel);
  EXPECT_EQ(end.status, FTPBRIDGE_STATUS_FAILED);
  EXPECT_LT(end.transferred, kSize);
  EXPECT_LE(ftptest::FileSize(Utf8Path(OnDisk(Remote("big.bin")))), end.transferred);
}

// Without the CA the test certificate is untrusted: the logon fails, with
// the prefix as with SetTlsMode.
TEST_P(TlsWorkflow, UntrustedWithoutTheCaFile) {
  const std::string host =
      std::string(Implicit(GetParam()) ? "ftps://" : "ftpes://") + ftptest::RealServer::Host();
  EXPECT_FALSE(login(session_, host.c_str(), Server().Port(), ftptest::RealServer::User(),
                     ftptest::RealServer::Password()));
  EXPECT_FALSE(IsConnected(session_));
  ASSERT_TRUE(SetTlsMode(session_, Implicit(GetParam()) ? 2 : 1));
  EXPECT_FALSE(LogOn());
  // Verification off is an explicit choice, and then it logs on.
  ASSERT_TRUE(SetTlsVerify(session_, 0));
  EXPECT_TRUE(LogOn());
  EXPECT_EQ(List(Dir()).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsWorkflow, ::testing::ValuesIn(TlsServers()),
                         ::ftpit::ServerName);

}  // namespace
}  // namespace ftpit
