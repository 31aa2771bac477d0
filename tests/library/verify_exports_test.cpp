// SetVerify: a transfer's digest, computed while its bytes move, against the
// server's; with no digest offered, the sizes. A mismatch fails the transfer
// as a verification.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "background_helpers.h"
#include "ftpbridge.h"
#include "port/digest.h"
#include "support/EachRealServer.h"
#include "support/ScriptedServer.h"

namespace {

using bgtest::Handle;
using bgtest::ScratchDir;
using ftptest::ScriptedServer;

// What the scripted server reports for the five bytes hello; the agreeing case passes only if the
// worker's digest of the received data is the same.
const char kHelloSha256[] = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

std::string LastError(ftpbridge_handle h) {
  char buffer[512];
  getLastError(h, buffer, sizeof buffer);
  return buffer;
}

std::int32_t PollUntilEnded(ftpbridge_handle h, std::int32_t id) {
  std::int64_t transferred = 0, remaining = 0;
  return bgtest::PollUntilEnded(h, id, transferred, remaining);
}

// One row of the download table: Feat becomes the body of the FEAT reply, and each pair in Check
// is a command that must arrive next and the reply it gets.
struct VerifyCase {
  const char* Name;
  std::vector<std::string> Feat;
  // After the transfer's final reply: what the worker asks and hears.
  std::vector<std::pair<std::string, std::string>> Check;
  std::int32_t Status;
};

class VerifiedTransfers : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.StepTimeout(8000);
    Server.Logon().Expect("QUIT").Reply("221 Bye");
    ASSERT_TRUE(login(Host.get(), ScriptedServer::Host(), Server.Port(), "anonymous", ""));
    ASSERT_TRUE(SetVerify(Host.get(), 1));
  }
  // An empty list leaves just the first and last line of the reply, so no digest is offered.
  void Features(const std::vector<std::string>& lines) {
    Server.Expect("FEAT").Reply("211-Features:");
    for (const std::string& line : lines) Server.Reply(" " + line);
    Server.Reply("211 End");
  }
  // The session goes first, because its release makes it and an idle worker send the QUIT their
  // scripts end with. Host is null afterwards, so a test reads the last error before this call.
  bool Finish() {
    Host.reset();
    return Server.Finish();
  }
  std::string Local() const { return Dir / "l.bin"; }

  ScratchDir Dir;
  ScriptedServer Server;
  Handle Host = bgtest::NewHandle();
};

// In the first row the asterisk marks SHA-1 as selected, so the worker has to choose SHA-256 with
// OPTS before it asks; the rows with SHA-256* go straight to HASH. Without a HASH feature the
// worker asks SIZE a second time and compares the answer with the 5 bytes received: 213 5
// succeeds, 213 6 fails.
const std::vector<VerifyCase> kCases = {
    {"the server's digest agrees",
     {"HASH SHA-1*;SHA-256"},
     {{"OPTS HASH SHA-256", "200 SHA-256"},
      {"HASH r.bin", std::string("213 SHA-256 0-5 ") + kHelloSha256 + " r.bin"}},
     FTPBRIDGE_STATUS_SUCCEEDED},
    {"the server's digest differs",
     {"HASH SHA-256*"},
     {{"HASH r.bin", "213 SHA-256 0-5 " + std::string(64, '0') + " r.bin"}},
     FTPBRIDGE_STATUS_FAILED},
    {"the server gives no digest after all",
     {"HASH SHA-256*"},
     {{"HASH r.bin", "550 Cannot compute"}},
     FTPBRIDGE_STATUS_FAILED},
    {"no digest offered: the sizes agree",
     {},
     {{"SIZE r.bin", "213 5"}},
     FTPBRIDGE_STATUS_SUCCEEDED},
    {"no digest offered: the sizes differ", {}, {{"SIZE r.bin", "213 6"}}, FTPBRIDGE_STATUS_FAILED},
};

TEST_F(VerifiedTransfers, DownloadsCompareWithTheServer) {
  for (const VerifyCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    // A file left by a case that succeeded would turn the next download into a continuation, and a
    // failed continuation restores the old file instead of leaving none, so the check for its
    // absence would fail.
    std::remove(Local().c_str());
    // Each case fails or succeeds on a worker of its own.
    Server.NextConnection().Logon().Expect("TYPE I").Reply("200 I");
    Server.Expect("SIZE r.bin").Reply("213 5");
    Features(c.Feat);
    Server.ExpectPasv().Expect("RETR r.bin").Reply("150 Opening").DataSend("hello").DataClose();
    Server.Reply("226 Done");
    for (const auto& [line, reply] : c.Check) Server.Expect(line).Reply(reply);
    // A worker that is still idle sends this at the Logout below, so the script fits kept and
    // closed workers alike.
    Server.Expect("QUIT").Reply("221 Bye");
    ASSERT_TRUE(SetMaxConnections(Host.get(), 1));
    std::int32_t id = 0;
    ASSERT_TRUE(DownloadFile(Host.get(), "r.bin", Local().c_str(), &id));
    EXPECT_EQ(PollUntilEnded(Host.get(), id), c.Status);
    if (c.Status == FTPBRIDGE_STATUS_FAILED) {
      // Bytes that are not the remote file's are not left to be continued.
      EXPECT_FALSE(std::filesystem::exists(Local()));
      EXPECT_EQ(getLastErrorKind(Host.get()), FTPBRIDGE_FAILURE_VERIFICATION);
      EXPECT_NE(LastError(Host.get()).find("verification failed"), std::string::npos)
          << LastError(Host.get());
    }
    // The pool keeps a worker that succeeded: the next case needs a fresh
    // one, so the idle set is emptied by logging on again.
    ASSERT_TRUE(Logout(Host.get()));
    // Each round uses two connections: the worker's, then this one for the session's new logon,
    // whose QUIT comes at the next Logout or, after the last case, at Finish.
    Server.NextConnection().Logon().Expect("QUIT").Reply("221 Bye");
    ASSERT_TRUE(login(Host.get(), ScriptedServer::Host(), Server.Port(), "anonymous", ""));
    ASSERT_TRUE(SetVerify(Host.get(), 1));
  }
  EXPECT_TRUE(Finish()) << Server.Report();
}

// A resumed download digests the local file's kept start once and the rest
// as it arrives: the whole file's digest.
TEST_F(VerifiedTransfers, AResumedDownloadDigestsTheWholeFile) {
  std::string whole(70010, 'x');
  // The pattern repeats every 23 bytes, and neither 4464 nor 65536 is a multiple of 23, so data
  // shifted by either distance does not match.
  for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>('a' + i % 23);
  bgtest::WriteFile(Local(), whole.substr(0, 70000));
  // A continuation goes back 65536 bytes from the local length: 70000 - 65536 = 4464. The server
  // then sends 70010 - 4464 = 65546 bytes, of which the last 10 are new and the others overlap the
  // local file.
  const std::size_t from = 70000 - 65536;
  // Digested in one pass over the whole content; the worker gets the same value only if it takes
  // bytes 0 to 4463 from the file and then the arriving bytes, each once and in order.
  std::unique_ptr<port::Digest> digest = port::Digest::Make(port::DigestAlgorithm::Sha256);
  digest->Update(whole.data(), whole.size());
  const std::string expected = digest->HexFinal();
  Server.NextConnection().Logon().Expect("TYPE I").Reply("200 I");
  Server.Expect("SIZE r.bin").Reply("213 70010");
  Features({"HASH SHA-256*"});
  Server.ExpectPasv()
      .Expect("REST " + std::to_string(from))
      .Reply("350 Restarting")
      .Expect("RETR r.bin")
      .Reply("150 Opening")
      .DataSend(whole.substr(from))
      .DataClose()
      .Reply("226 Done")
      .Expect("HASH r.bin")
      .Reply("213 SHA-256 0-70010 " + expected + " r.bin")
      .Expect("QUIT")
      .Reply("221 Bye");
  std::int32_t id = 0;
  ASSERT_TRUE(DownloadFile(Host.get(), "r.bin", Local().c_str(), &id));
  EXPECT_EQ(PollUntilEnded(Host.get(), id), FTPBRIDGE_STATUS_SUCCEEDED) << LastError(Host.get());
  EXPECT_EQ(bgtest::ReadFile(Local()), whole);
  EXPECT_TRUE(Finish()) << Server.Report();
}

// A continued download that fails its verification is cut back to what the
// local file held before.
TEST_F(VerifiedTransfers, AFailedContinuationLeavesTheLocalFileAsItWas) {
  // Two bytes are fewer than the 65536 a continuation goes back, so it starts again at 0: the
  // script has no REST, and all five bytes arrive.
  bgtest::WriteFile(Local(), "he");
  Server.NextConnection().Logon().Expect("TYPE I").Reply("200 I");
  Server.Expect("SIZE r.bin").Reply("213 5");
  Features({"HASH SHA-256*"});
  Server.ExpectPasv()
      .Expect("RETR r.bin")
      .Reply("150 Opening")
      .DataSend("hello")
      .DataClose()
      .Reply("226 Done")
      .Expect("HASH r.bin")
      .Reply("213 SHA-256 0-5 " + std::string(64, '0') + " r.bin")
      .Expect("QUIT")
      .Reply("221 Bye");
  std::int32_t id = 0;
  ASSERT_TRUE(DownloadFile(Host.get(), "r.bin", Local().c_str(), &id));
  std::int64_t transferred = -1, remaining = -1;
  EXPECT_EQ(bgtest::PollUntilEnded(Host.get(), id, transferred, remaining),
            FTPBRIDGE_STATUS_FAILED);
  EXPECT_EQ(bgtest::ReadFile(Local()), "he");
  // The count follows the file after the cut: 2, not the 5 bytes that arrived.
  EXPECT_EQ(transferred, 2);
  EXPECT_TRUE(Finish()) << Server.Report();
}

// The 226 is not enough for success: the data arrives whole, yet the server's digest differs, so
// the upload ends as failed. The 550 to SIZE means there is nothing to continue, hence a plain
// STOR.
TEST_F(VerifiedTransfers, UploadsCompareWithTheServer) {
  bgtest::WriteFile(Local(), "hello");
  Server.NextConnection().Logon().Expect("TYPE I").Reply("200 I");
  Server.Expect("SIZE r.bin").Reply("550 No such file");
  Features({"HASH SHA-256*"});
  Server.ExpectPasv()
      .Expect("STOR r.bin")
      .Reply("150 Send")
      .DataReceive()
      .Reply("226 Stored")
      .Expect("HASH r.bin")
      .Reply("213 SHA-256 0-5 " + std::string(64, 'f') + " r.bin")
      .Expect("QUIT")
      .Reply("221 Bye");
  std::int32_t id = 0;
  ASSERT_TRUE(UploadFile(Host.get(), Local().c_str(), "r.bin", &id));
  EXPECT_EQ(PollUntilEnded(Host.get(), id), FTPBRIDGE_STATUS_FAILED);
  EXPECT_EQ(getLastErrorKind(Host.get()), FTPBRIDGE_FAILURE_VERIFICATION);
  EXPECT_TRUE(Finish()) << Server.Report();
  EXPECT_EQ(Server.ReceivedData(), "hello");
}

// Every real server, both ways: proftpd compares digests, the others sizes.
TEST(VerifiedTransfersRealServers, BothWaysOnEveryServer) {
  ftptest::ForEachRealServer([](ftptest::RealServer& real) {
    ScratchDir dir;
    std::string bytes(300000, '\0');
    // The pattern repeats every 251 bytes, a prime, so two neighbouring blocks of a power-of-two
    // size that change places show in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    bgtest::WriteFile(dir / "up.bin", bytes);
    Handle h = bgtest::NewHandle();
    ASSERT_TRUE(login(h.get(), real.Host(), real.Port(), real.User(), real.Password()));
    ASSERT_TRUE(SetVerify(h.get(), 1));
    // Without resuming, both transfers move the whole file from byte 0, whatever verified.bin the
    // server already holds.
    ASSERT_TRUE(SetResume(h.get(), 0));
    std::int32_t id = 0;
    ASSERT_TRUE(UploadFile(h.get(), (dir / "up.bin").c_str(), "verified.bin", &id));
    EXPECT_EQ(PollUntilEnded(h.get(), id), FTPBRIDGE_STATUS_SUCCEEDED) << LastError(h.get());
    ASSERT_TRUE(DownloadFile(h.get(), "verified.bin", (dir / "down.bin").c_str(), &id));
    EXPECT_EQ(PollUntilEnded(h.get(), id), FTPBRIDGE_STATUS_SUCCEEDED) << LastError(h.get());
    EXPECT_EQ(bgtest::ReadFile(dir / "down.bin"), bytes);
  });
}

}  // namespace
