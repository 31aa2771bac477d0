// The fixture of the integration suite: every test runs once against each
// real server, through the exported C functions only.
//
// A server is started the first time a test needs it and kept for the rest
// of the process (servers are slow to accept connections after a session
// ends). Each test gets a fresh session, a remote folder of its own
// (made on disk, named after the test) and a local temporary folder.
#ifndef FTPBRIDGE_TESTS_INTEGRATION_SERVERTEST_H_
#define FTPBRIDGE_TESTS_INTEGRATION_SERVERTEST_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ftpbridge.h"
#include "support/Files.h"
#include "support/RealServer.h"

namespace ftpit {

// How a background transfer ended: the first poll that saw an ended status.
struct Ended {
  std::int32_t status = FTPBRIDGE_STATUS_UNKNOWN;
  std::int64_t transferred = -1;
  std::int64_t remaining = -1;
};

// Polls the channel with getBytes until it ends (bounded).
Ended WaitForEnd(ftpbridge_handle session, std::int32_t channel);

// Local and on-disk names are UTF-8 bytes, as the library takes them.
using ftptest::Utf8Path;

// Deterministic bytes that differ from seed to seed.
std::string Pattern(std::size_t size, unsigned seed);
// Equal bytes; on a difference tells the sizes and the first differing offset
// (the contents themselves are too long to print).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

class ServerTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  ftptest::RealServer& Server() { return *server_; }
  bool LogOn(const char* user = ftptest::RealServer::User(),
             const char* password = ftptest::RealServer::Password());
  // LogOn, over explicit TLS (trusting the server's test CA) when the
  // server is a TLS variant ("vsftpd-tls").
  bool LogOnPlainOrTls();

  // The test's remote folder ("/<test name>") and a path inside it.
  const std::string& Dir() const { return dir_; }
  std::string Remote(const std::string& name) const { return dir_ + "/" + name; }
  // Where a remote path lies on disk.
  std::string OnDisk(const std::string& remote) const { return server_->Root() + remote; }
  // A path in the test's local folder.
  std::string Local(const std::string& name) const { return local_ + "/" + name; }

  // Puts a file into the server's tree on disk (owned by the login, so the
  // server may change it).
  void Seed(const std::string& remote, const std::string& bytes) const;
  void MakeDiskDir(const std::string& remote) const;

  // The listing of a remote folder.
  std::vector<FileListEntry> List(const std::string& path);

  ftpbridge_handle session_ = nullptr;

 private:
  ftptest::RealServer* server_ = nullptr;
  std::string dir_;
  std::string local_;
};

// Every real server, then every TLS variant ("vsftpd", ..., "vsftpd-tls", ...).
std::vector<std::string> PlainAndTlsServers();

// Test names for the servers ("pure-ftpd" becomes "pure_ftpd").
std::string ServerName(const ::testing::TestParamInfo<std::string>& info);

// The row of a listing with exactly this name, or null.
const FileListEntry* FindRow(const std::vector<FileListEntry>& rows, const std::string& name);

}  // namespace ftpit

#define FTPIT_INSTANTIATE(suite)                                                              \
  INSTANTIATE_TEST_SUITE_P(Servers, suite, ::testing::ValuesIn(ftptest::RealServer::Names()), \
                           ::ftpit::ServerName)

#endif  // FTPBRIDGE_TESTS_INTEGRATION_SERVERTEST_H_
