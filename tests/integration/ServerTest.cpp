/*
 * Prepares and cleans up tests that drive real FTP servers through the exported C functions, with
 * the test parameter naming the server. SetUp picks the shared server, empties the test's remote
 * folder directly on disk, makes a local temporary folder and gets a client handle; logging on is
 * left to the test, which must do so before it lists or transfers. TearDown releases the handle
 * and deletes the local folder, while the server and the remote folder stay.
 */
#include "ServerTest.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace ftpit {
namespace {

// Files put on disk by the test belong to the login, as uploads would. (A
// Windows build under Wine cannot name the owner; scripts/with-ftp-servers
// runs it with a umask that leaves what it makes writable by everyone.)
void OwnByLogin([[maybe_unused]] const std::string& path) {
#ifndef _WIN32
  // Only root may give files to another user; without it they keep the owner that runs the tests.
  if (::geteuid() != 0) return;
  if (const passwd* pw = ::getpwnam(ftptest::RealServer::User())) {
    ASSERT_EQ(::chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << path;
  }
#endif
}

}  // namespace

Ended WaitForEnd(ftpbridge_handle session, std::int32_t channel) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  Ended last;
  while (std::chrono::steady_clock::now() < deadline) {
    // Reset on every round, so a poll that writes no counts reports -1 and not those of the round
    // before.
    std::int32_t transferred = -1, remaining = -1;
    last.status = getBytes(session, &transferred, &remaining, channel);
    last.transferred = transferred;
    last.remaining = remaining;
    if (last.status == 2 || last.status == FTPBRIDGE_STATUS_SUCCEEDED ||
        last.status == FTPBRIDGE_STATUS_FAILED || last.status == FTPBRIDGE_STATUS_UNKNOWN)
      return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "channel " << channel << " did not end; last status " << last.status;
  return last;
}

std::string Pattern(std::size_t size, unsigned seed) { return ftptest::RandomBytes(size, seed); }

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // When one string is the start of the other, the scan stops at the shorter length: "abc" against
  // "abcd" reports offset 3.
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first difference at offset " << at;
}

void ServerTest::SetUp() {
  const std::string& name = GetParam();
  if (std::string why = ftptest::RealServer::Unavailable(name); !why.empty()) GTEST_SKIP() << why;
  ftptest::RealServer& server = ftptest::RealServer::Shared(name);
  ASSERT_TRUE(server.Running()) << server.Error();
  server_ = &server;

  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // A parameterised test is named like "Upload/vsftpd"; cutting at the slash gives the folder
  // "/Upload" whichever server runs it.
  test = test.substr(0, test.find('/'));
  dir_ = "/" + test;
  std::filesystem::remove_all(Utf8Path(OnDisk(dir_)));
  MakeDiskDir(dir_);

  std::string pattern = (std::filesystem::temp_directory_path() / "ftpbridge-it-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer.
  // local_ is set only once the folder exists.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  local_ = pattern;

  session_ = getCFtpClient();
  ASSERT_NE(session_, nullptr);
}

void ServerTest::TearDown() {
  releaseCFtpClient(session_);
  session_ = nullptr;
  // TearDown also runs after SetUp skipped or failed early, when there is no local folder to
  // delete.
  if (!local_.empty()) std::filesystem::remove_all(local_);
}

bool ServerTest::LogOn(const char* user, const char* password) {
  return login(session_, ftptest::RealServer::Host(), server_->Port(), user, password);
}

bool ServerTest::LogOnPlainOrTls() {
  if (GetParam().find("-tls") == std::string::npos) return LogOn();
  // Set before login, because the TLS handshake that checks the server's certificate happens
  // there.
  EXPECT_TRUE(SetTlsCaFile(session_, server_->CaFile().c_str()));
  const std::string host = std::string("ftpes://") + ftptest::RealServer::Host();
  return login(session_, host.c_str(), server_->Port(), ftptest::RealServer::User(),
               ftptest::RealServer::Password());
}

std::vector<std::string> PlainAndTlsServers() {
  std::vector<std::string> names = ftptest::RealServer::Names();
  for (const std::string& name : ftptest::RealServer::TlsNames()) names.push_back(name);
  return names;
}

void ServerTest::Seed(const std::string& remote, const std::string& bytes) const {
  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(OnDisk(remote)), bytes)) << OnDisk(remote);
  OwnByLogin(OnDisk(remote));
}

void ServerTest::MakeDiskDir(const std::string& remote) const {
  // Makes missing parents too, but only the last folder is handed to the login: for "/a/b" that is
  // b.
  std::filesystem::create_directories(Utf8Path(OnDisk(remote)));
  OwnByLogin(OnDisk(remote));
}

std::vector<FileListEntry> ServerTest::List(const std::string& path) {
  std::vector<FileListEntry> rows(1024);
  const std::int32_t n = getFtpFileList(session_, path.c_str(), rows.data());
  // Zero or a negative result gives an empty list, so callers cannot tell a failed listing from an
  // empty folder.
  rows.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return rows;
}

std::string ServerName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (auto& c : name)
    if (c == '-') c = '_';
  return name;
}

// The pointer leads into rows, so the vector must outlive it and stay unchanged. The comparison is
// bounded by the size of Name and never reads past that array.
const FileListEntry* FindRow(const std::vector<FileListEntry>& rows, const std::string& name) {
  for (const auto& row : rows)
    if (std::strncmp(row.Name, name.c_str(), sizeof row.Name) == 0) return &row;
  return nullptr;
}

}  // namespace ftpit
