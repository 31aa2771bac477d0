// A remote file's digest (HASH, OPTS HASH, the X-commands) and its time
// (MFMT, SITE UTIME): the lines sent, the replies trusted and refused, and
// proftpd, which offers all of them.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ftp/FTPClient.h"
#include "port/digest.h"
#include "support/RealServer.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::ScriptedServer;
using nsFTP::Accepted;
using nsFTP::CommandResult;
using nsFTP::Failed;
using nsFTP::Refused;
using port::DigestAlgorithm;

// 64 hex digits make the 32 bytes of a SHA-256 digest. They are in upper case so that the accepted
// cases, which expect lower case, show the client changing the letters.
const std::string kSha256(64, 'A');
// 40 hex digits, the length of SHA-1. It also serves as the digest of the wrong length in a
// SHA-256 reply.
const std::string kSha1(40, 'b');

// Scripts one FEAT exchange as a multi-line reply, each feature indented by a blank. An empty list
// still scripts the exchange, so the client learns that nothing is offered.
void Features(ScriptedServer& server, const std::vector<std::string>& lines) {
  server.Expect("FEAT").Reply("211-Features:");
  for (const std::string& line : lines) server.Reply(" " + line);
  server.Reply("211 End");
}

// One command line the client must send and the server's answer. An answer may hold several lines,
// joined by CR LF.
struct Exchange {
  std::string Line;
  std::string Reply;
};

struct HashCase {
  const char* Name;
  // In a HASH line the asterisk marks the algorithm already selected: with "SHA-256*" the script
  // goes straight to HASH, with "SHA-1*;SHA-256;" it needs OPTS HASH SHA-256 first.
  std::vector<std::string> Feat;
  std::string Path;
  DigestAlgorithm Algorithm;
  // In the order sent. SIZE comes after HASH because the reply's range is held against it: for 5
  // bytes both 0-5 and 0-4 count as the whole file, 0-3 does not. Cases that fail on the
  // algorithm, the digits or the start of the range have no SIZE step, as they are decided without
  // it.
  std::vector<Exchange> Script;
  // Refused stands for the server's own error reply, Failed for a positive reply whose content
  // does not hold up.
  CommandResult Expected;
  // The digest handed back, in lower case, and empty for every result but Accepted.
  std::string Hex;
};

TEST(ServerDigests, RepliesAreCheckedBeforeTheyAreTrusted) {
  const std::string lower256(64, 'a');
  const std::vector<HashCase> cases = {
      {"HASH already selected, whole file by its size",
       {"HASH SHA-256*;SHA-1", "SIZE"},
       "a.txt",
       DigestAlgorithm::Sha256,
       {{"HASH a.txt", "213 SHA-256 0-5 " + kSha256 + " a.txt"}, {"SIZE a.txt", "213 5"}},
       Accepted,
       lower256},
      {"HASH selected with OPTS, blanks unquoted, the draft's inclusive end",
       {"HASH SHA-1*;SHA-256;", "SIZE"},
       "b c.txt",
       DigestAlgorithm::Sha256,
       {{"OPTS HASH SHA-256", "200 SHA-256"},
        {"HASH b c.txt", "213-Computing\r\n213 SHA-256 0-4 " + kSha256 + " b c.txt"},
        {"SIZE b c.txt", "213 5"}},
       Accepted,
       lower256},
      {"HASH of another algorithm",
       {"HASH SHA-256*"},
       "a.txt",
       DigestAlgorithm::Sha256,
       {{"HASH a.txt", "213 SHA-1 0-5 " + kSha1 + " a.txt"}},
       Failed,
       ""},
      {"HASH digest of the wrong length",
       {"HASH SHA-256*"},
       "a.txt",
       DigestAlgorithm::Sha256,
       {{"HASH a.txt", "213 SHA-256 0-5 " + kSha1 + " a.txt"}},
       Failed,
       ""},
      {"HASH digest with a letter beyond hex",
       {"HASH SHA-1*"},
       "a.txt",
       DigestAlgorithm::Sha1,
       {{"HASH a.txt", "213 SHA-1 0-5 " + std::string(39, 'b') + "g a.txt"}},
       Failed,
       ""},
      {"HASH of part of the file",
       {"HASH SHA-256*", "SIZE"},
       "a.txt",
       DigestAlgorithm::Sha256,
       {{"HASH a.txt", "213 SHA-256 0-3 " + kSha256 + " a.txt"}, {"SIZE a.txt", "213 5"}},
       Failed,
       ""},
      {"HASH of a range not from the start",
       {"HASH SHA-256*"},
       "a.txt",
       DigestAlgorithm::Sha256,
       {{"HASH a.txt", "213 SHA-256 2-5 " + kSha256 + " a.txt"}},
       Failed,
       ""},
      {"HASH refused for a missing file",
       {"HASH SHA-256*"},
       "gone",
       DigestAlgorithm::Sha256,
       {{"HASH gone", "550 gone: No such file"}},
       Refused,
       ""},
      {"OPTS HASH refused",
       {"HASH SHA-1*;MD5"},
       "a.txt",
       DigestAlgorithm::Md5,
       {{"OPTS HASH MD5", "501 Unsupported"}},
       Refused,
       ""},
      {"listed X-command, blanks quoted",
       {"XSHA1"},
       "b c.txt",
       DigestAlgorithm::Sha1,
       {{"XSHA1 \"b c.txt\"", "250 " + kSha1}},
       Accepted,
       kSha1},
      {"X-command tried though FEAT does not list it",
       {},
       "a.txt",
       DigestAlgorithm::Crc32,
       {{"XCRC a.txt", "250 363A3020"}},
       Accepted,
       "363a3020"},
      {"X-command of a 0-byte file: the empty input's digest",
       {"XCRC"},
       "empty",
       DigestAlgorithm::Crc32,
       {{"XCRC empty", "501 XCRC requires end (0) greater than start (0)"},
        {"SIZE empty", "213 0"}},
       Accepted,
       "00000000"},
      {"X-command refusal of a file that has bytes",
       {"XMD5"},
       "locked",
       DigestAlgorithm::Md5,
       {{"XMD5 locked", "550 Permission denied"}, {"SIZE locked", "213 7"}},
       Refused,
       ""},
      {"X-command reply without a digest",
       {"XSHA256"},
       "a.txt",
       DigestAlgorithm::Sha256,
       {{"XSHA256 a.txt", "250 Computing SHA256 digest"}},
       Failed,
       ""},
  };
  // Each case has its own server and session, so neither the features nor the selected algorithm
  // of one case reach the next.
  for (const HashCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server;
    server.Logon();
    Features(server, c.Feat);
    for (const Exchange& e : c.Script) server.Expect(e.Line).Reply(e.Reply);
    server.ExpectClose();
    auto session = ftptest::LoggedOnTo(server);
    // A value no case expects: the cases without a digest pass only if the call clears what the
    // caller's string held.
    std::string hex = "stale";
    EXPECT_EQ(session->GetFileHash(c.Path, c.Algorithm, hex), c.Expected);
    EXPECT_EQ(hex, c.Hex);
    // The script ends by expecting the close, so the session is closed before Finish asks whether
    // the script was played through.
    session->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

// The second call, for another file, must be answered from memory: NOOP is the next line scripted
// after the 500, so a second XSHA512 would be out of place. No SIZE follows the 500 either, unlike
// the 501 and 550 refusals in the table above.
TEST(ServerDigests, AnUnknownXCommandIsNotTriedTwice) {
  ScriptedServer server;
  server.Logon();
  Features(server, {"SIZE"});
  server.Expect("XSHA512 a.txt").Reply("500 'XSHA512' not understood");
  server.Expect("NOOP").Reply("200 OK").ExpectClose();
  auto session = ftptest::LoggedOnTo(server);
  std::string hex;
  EXPECT_EQ(session->GetFileHash("a.txt", DigestAlgorithm::Sha512, hex), Refused);
  EXPECT_EQ(session->GetFileHash("b.txt", DigestAlgorithm::Sha512, hex), Refused);
  EXPECT_EQ(session->Noop(), Accepted);
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// The algorithms of the HASH line and those of the X-commands merge into one list. Its order
// follows neither the FEAT lines nor the asterisk: SHA-1 is the selected one here and still comes
// after SHA-512.
TEST(ServerDigests, OfferedDigestsStrongestFirst) {
  ScriptedServer server;
  server.Logon();
  Features(server, {"HASH CRC32;SHA-1*", "XMD5", "XSHA512"});
  server.ExpectClose();
  auto session = ftptest::LoggedOnTo(server);
  EXPECT_EQ(session->OfferedDigests(),
            (std::vector<DigestAlgorithm>{DigestAlgorithm::Sha512, DigestAlgorithm::Sha1,
                                          DigestAlgorithm::Md5, DigestAlgorithm::Crc32}));
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

struct TimeCase {
  const char* Name;
  std::vector<std::string> Feat;
  // Seconds since 1970 in UTC: 1577934245 is 2020-01-02 03:04:05, sent as 20200102030405.
  // 253402300800 is the first second of the year 10000, which no longer fits the four digits of
  // the year.
  std::int64_t Seconds;
  std::vector<Exchange> Script;
  // A 550 to MFMT is final, with no second try through SITE UTIME. A time out of range is Failed,
  // since no server was asked.
  CommandResult Expected;
};

TEST(ServerFileTimes, MfmtThenSiteUtime) {
  const std::vector<TimeCase> cases = {
      {"MFMT offered",
       {"MFMT"},
       1577934245,
       {{"MFMT 20200102030405 a.txt", "213 Modify=x"}},
       Accepted},
      {"MFMT refused", {"MFMT"}, 0, {{"MFMT 19700101000000 a.txt", "550 Denied"}}, Refused},
      {"SITE UTIME without MFMT",
       {},
       1577934245,
       {{"SITE UTIME 20200102030405 a.txt", "200 OK"}},
       Accepted},
      {"neither",
       {},
       1577934245,
       {{"SITE UTIME 20200102030405 a.txt", "500 'SITE UTIME' not understood"}},
       Refused},
      {"before 1970: nothing sent", {"MFMT"}, -1, {}, Failed},
      {"after 9999: nothing sent", {"MFMT"}, 253402300800, {}, Failed},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedServer server;
    server.Logon();
    // The client asks for FEAT only when it needs it, so for a time out of range not even FEAT may
    // arrive.
    if (!c.Script.empty()) Features(server, c.Feat);
    for (const Exchange& e : c.Script) server.Expect(e.Line).Reply(e.Reply);
    server.ExpectClose();
    auto session = ftptest::LoggedOnTo(server);
    EXPECT_EQ(session->SetModificationTime("a.txt", c.Seconds), c.Expected);
    session->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

// The expected digest, computed on this side from the bytes written, so the server's answer is
// checked against an independent result.
std::string LocalDigest(DigestAlgorithm algorithm, const std::string& bytes) {
  std::unique_ptr<port::Digest> digest = port::Digest::Make(algorithm);
  digest->Update(bytes.data(), bytes.size());
  return digest->HexFinal();
}

// Files made by the test belong to root; the server's user must own a file
// to set its time.
void GiveToServerUser(const std::string& path) {
#ifndef _WIN32
  // getpwnam gives null for an unknown user, and the file then keeps its owner. A failed ASSERT_EQ
  // leaves only this helper, not the test that called it.
  if (const passwd* user = getpwnam(ftptest::RealServer::User())) {
    ASSERT_EQ(chown(path.c_str(), user->pw_uid, user->pw_gid), 0);
  }
#else
  static_cast<void>(path);
#endif
}

// The suite's name contains "RealServer", which is what the early start of the shared servers
// looks for; under a name without it, this suite would not set off that start.
TEST(ServerDigestsRealServers, ProftpdDigestsAndTimes) {
  if (auto why = ftptest::RealServer::Unavailable("proftpd"); !why.empty()) GTEST_SKIP() << why;
  ftptest::RealServer& real = ftptest::RealServer::Shared("proftpd");
  // A server that cannot be had skips the test, but one that is there and does not run fails it.
  ASSERT_TRUE(real.Running()) << real.Error();
  const std::string bytes = "digest me\n" + std::string(100000, 'x');
  // The stream is a temporary, closed at the end of the statement, so all 100010 bytes are in the
  // file before the server reads it. The blank in the name tests the quoting rules on a real
  // server.
  std::ofstream(real.Root() + "/digest me.bin", std::ios::binary) << bytes;
  std::ofstream(real.Root() + "/digest-empty.bin", std::ios::binary);
  GiveToServerUser(real.Root() + "/digest me.bin");

  auto session = ftptest::MakeTestSession();
  ASSERT_TRUE(session->Login({real.Host(), real.Port(), real.User(), real.Password(), ""}));
  // One session serves all five algorithms, so the choice made for one must not leak into the
  // next.
  for (DigestAlgorithm a : {DigestAlgorithm::Sha512, DigestAlgorithm::Sha256, DigestAlgorithm::Sha1,
                            DigestAlgorithm::Md5, DigestAlgorithm::Crc32}) {
    SCOPED_TRACE(port::DigestAlgorithmName(a));
    std::string hex;
    EXPECT_EQ(session->GetFileHash("digest me.bin", a, hex), Accepted);
    EXPECT_EQ(hex, LocalDigest(a, bytes));
    EXPECT_EQ(session->GetFileHash("digest-empty.bin", a, hex), Accepted);
    EXPECT_EQ(hex, port::EmptyInputDigest(a));
    // A missing file must come back as Refused and not be taken for an empty one, whose digest is
    // accepted just above.
    EXPECT_EQ(session->GetFileHash("digest-missing.bin", a, hex), Refused);
  }
  // Rewritten at the same size: a fresh digest, never a cached one.
  std::ofstream(real.Root() + "/digest me.bin", std::ios::binary)
      << "DIGEST ME\n" + std::string(100000, 'x');
  std::string hex;
  // Same session, path and algorithm as in the loop, so a remembered digest would show up here.
  EXPECT_EQ(session->GetFileHash("digest me.bin", DigestAlgorithm::Sha256, hex), Accepted);
  EXPECT_EQ(hex, LocalDigest(DigestAlgorithm::Sha256, "DIGEST ME\n" + std::string(100000, 'x')));

#ifdef _WIN32
  // The files a Windows test program makes on the Linux side cannot be
  // given to the server's user, whose MFMT then may not touch them.
  return;
#endif
  GiveToServerUser(real.Root() + "/digest me.bin");
  EXPECT_EQ(session->SetModificationTime("digest me.bin", 1577934245), Accepted);
  const auto written = std::filesystem::last_write_time(real.Root() + "/digest me.bin");
  // The file clock may count from another epoch, so the time is converted to the system clock,
  // which counts from 1970, before the seconds are compared.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch());
  EXPECT_EQ(seconds.count(), 1577934245);
  // Read back through the server as well as from the disk, so that setting and getting are shown
  // to agree on UTC.
  std::int64_t mdtm = 0;
  EXPECT_EQ(session->GetModificationTime("digest me.bin", mdtm), Accepted);
  EXPECT_EQ(mdtm, 1577934245);
}

}  // namespace
