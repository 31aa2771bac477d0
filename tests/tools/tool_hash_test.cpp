// hash, --verify and kept file times against the real servers: proftpd's
// digests equal the local ones for every algorithm, servers without digests
// exit 1 with nothing printed, times go both ways where the server allows,
// and a scripted server that lies about a digest fails get --verify.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <openssl/evp.h>
#endif

#include "ToolFixture.h"
#include "support/EachRealServer.h"
#include "ScriptedLogon.h"
#include "support/ScriptedServer.h"

namespace {

using tooltest::LogOn;
using tooltest::UrlOf;

namespace fs = std::filesystem;
using ftptest::RealServer;
using ftptest::ScriptedServer;
using tooltest::Pattern;
using tooltest::ReadFile;
using tooltest::RunTool;
using tooltest::ToolOptions;
using tooltest::WriteFile;

constexpr std::int64_t kOldTime = 978350400;  // 2001-01-01 12:00 UTC

std::int64_t TimeOf(const fs::path& path) {
  const auto system = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  return std::chrono::floor<std::chrono::seconds>(system).time_since_epoch().count();
}

void SetTime(const fs::path& path, std::int64_t utc_seconds) {
  const std::chrono::sys_seconds when{std::chrono::seconds(utc_seconds)};
  fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

std::string UrlOn(const RealServer& server, const std::string& path) {
  return "ftp://ftpuser:ftppass@" + std::string(server.Host()) + ":" +
         std::to_string(server.Port()) + "/" + path;
}

// A folder of the test's own on the server's disk and one here.
class HashAndTimes : public testing::Test {
 protected:
  void SetUp() override {
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    Folder = "hash-" + test;
    const fs::path local = fs::temp_directory_path() / ("ftpbridge-" + Folder);
    fs::remove_all(local);
    fs::create_directories(local);
    Local = local;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(Local, ignored);
    for (const fs::path& made : Made) fs::remove_all(made, ignored);
  }
  // The test's folder on server's disk, made empty.
  fs::path OnServer(const RealServer& server) {
    const fs::path folder = fs::path(server.Root()) / Folder;
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The server may run as a user of its own.
    fs::permissions(folder, fs::perms::all);
    Made.push_back(folder);
    return folder;
  }

  std::string Folder;
  fs::path Local;
  std::vector<fs::path> Made;
};

struct Digest {
  const char* Option;  // as typed after --algorithm ("" for none)
  const char* Fox;     // of "The quick brown fox jumps over the lazy dog"
#ifndef _WIN32
  const EVP_MD* (*Md)();  // null: CRC32
#endif
};

#ifdef _WIN32
#define FTPBRIDGE_MD(function)
#else
#define FTPBRIDGE_MD(function) , function
#endif

const Digest kDigests[] = {
    {"",
     "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592" FTPBRIDGE_MD(EVP_sha256)},
    {"sha-512",
     "07e547d9586f6a73f73fbac0435ed76951218fb7d0c8d788a309d785436bbb642e93a252a954f23912547d1e8a3b5"
     "ed6e1bfd7097821233fa0538f3db854fee6" FTPBRIDGE_MD(EVP_sha512)},
    {"SHA-256",
     "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592" FTPBRIDGE_MD(EVP_sha256)},
    {"Sha1", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12" FTPBRIDGE_MD(EVP_sha1)},
    {"md5", "9e107d9d372bb6826bd81d3542a419d6" FTPBRIDGE_MD(EVP_md5)},
    {"CRC32", "414fa339" FTPBRIDGE_MD(nullptr)},
};

#ifndef _WIN32
std::string Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", crc ^ 0xFFFFFFFFu);
  return hex;
}

std::string LocalDigest(const Digest& digest, const std::string& bytes) {
  if (digest.Md == nullptr) return Crc32(bytes);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &length, digest.Md(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", out[i]);
    hex += two;
  }
  return hex;
}
#endif

std::vector<std::string> HashArgs(const Digest& digest, const std::vector<std::string>& urls) {
  std::vector<std::string> args{"hash"};
  if (*digest.Option != '\0') args.insert(args.end(), {"--algorithm", digest.Option});
  args.insert(args.end(), urls.begin(), urls.end());
  return args;
}

TEST_F(HashAndTimes, ProftpdDigestsEqualTheLocalOnesForEveryAlgorithm) {
  if (auto why = RealServer::Unavailable("proftpd"); !why.empty()) GTEST_SKIP() << why;
  RealServer& server = RealServer::Shared("proftpd");
  ASSERT_TRUE(server.Running()) << server.Error();
  const fs::path there = OnServer(server);
  WriteFile(there / "fox.txt", "The quick brown fox jumps over the lazy dog");
  // A name with blanks (X-commands need it quoted, HASH must not have it
  // quoted), a file of many blocks, and an empty file (its digest is that of
  // no bytes).
  const std::string big = Pattern(1'000'003);
  WriteFile(there / "a b.bin", big);
  WriteFile(there / "empty", "");
  for (const Digest& digest : kDigests) {
    SCOPED_TRACE(digest.Option);
    auto r = RunTool(HashArgs(digest, {UrlOn(server, Folder + "/fox.txt")}));
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(r.Out, std::string(digest.Fox) + "  /" + Folder + "/fox.txt\n");
    EXPECT_EQ(r.Err, "");
#ifndef _WIN32
    r = RunTool(
        HashArgs(digest, {UrlOn(server, Folder + "/a%20b.bin"), UrlOn(server, Folder + "/empty")}));
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(r.Out, LocalDigest(digest, big) + "  /" + Folder + "/a b.bin\n" +
                         LocalDigest(digest, "") + "  /" + Folder + "/empty\n");
#endif
  }

  // A missing file prints nothing and makes the run end 5; the files
  // around it are still done.
  auto r = RunTool({"hash", UrlOn(server, Folder + "/fox.txt"), UrlOn(server, Folder + "/gone"),
                    UrlOn(server, Folder + "/fox.txt")});
  EXPECT_EQ(r.ExitStatus, 5) << r.Err;
  const std::string fox = std::string(kDigests[0].Fox) + "  /" + Folder + "/fox.txt\n";
  EXPECT_EQ(r.Out, fox + fox);
  EXPECT_NE(r.Err.find("no such remote file: /" + Folder + "/gone"), std::string::npos) << r.Err;
  // An unknown algorithm is bad usage, told before anything is sent.
  r = RunTool({"hash", "--algorithm", "SHA-3", UrlOn(server, Folder + "/fox.txt")});
  EXPECT_EQ(r.ExitStatus, 2) << r.Err;
  EXPECT_EQ(r.Out, "");
}

// Servers without digests: exit 1 and nothing on standard output; a missing
// file is still told as missing.
TEST_F(HashAndTimes, ServersWithoutDigestsPrintNothing) {
  ftptest::ForEachRealServer([&](RealServer& server) {
    if (server.Name() == "proftpd") return;
    const fs::path there = OnServer(server);
    WriteFile(there / "file.txt", "some bytes\n");
    auto r = RunTool({"hash", UrlOn(server, Folder + "/file.txt")});
    EXPECT_EQ(r.ExitStatus, 1) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("no SHA-256 digest of /" + Folder + "/file.txt"), std::string::npos)
        << r.Err;
    r = RunTool({"hash", "--algorithm", "md5", UrlOn(server, Folder + "/gone.txt")});
    EXPECT_EQ(r.ExitStatus, 5) << r.Err;
    EXPECT_EQ(r.Out, "");
  });
}

// A download takes the remote file's time and an upload gives the remote
// file the local one's where the server sets times (MFMT: proftpd,
// pyftpdlib; SITE UTIME: pure-ftpd); --no-times leaves both alone. --verify passes on every
// server, whether it offers digests or only sizes.
TEST_F(HashAndTimes, TimesAreKeptAndVerifiedTransfersPassOnEveryServer) {
  ftptest::ForEachRealServer([&](RealServer& server) {
    const fs::path there = OnServer(server);
    const std::string bytes = Pattern(200'001);
    WriteFile(there / "down.bin", bytes);
    SetTime(there / "down.bin", kOldTime);
    const fs::path here = Local / server.Name();
    fs::create_directories(here);

    auto r = RunTool({"get", "-q", "--verify", UrlOn(server, Folder + "/down.bin"),
                      (here / "kept.bin").string()});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(ReadFile(here / "kept.bin"), bytes);
    EXPECT_EQ(TimeOf(here / "kept.bin"), kOldTime);
    r = RunTool({"get", "-q", "--no-times", UrlOn(server, Folder + "/down.bin"),
                 (here / "fresh.bin").string()});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_NE(TimeOf(here / "fresh.bin"), kOldTime);

    WriteFile(here / "up.bin", bytes);
    SetTime(here / "up.bin", kOldTime);
    r = RunTool(
        {"put", "-q", "--verify", (here / "up.bin").string(), UrlOn(server, Folder + "/up.bin")});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    // A server that sets no times is no failure, and no note without -v.
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(ReadFile(there / "up.bin"), bytes);
    // pure-ftpd answers SITE UTIME; vsftpd has no way at all.
    const bool sets_times = server.Name() != "vsftpd";
    if (sets_times) {
      EXPECT_EQ(TimeOf(there / "up.bin"), kOldTime);
    } else {
      EXPECT_NE(TimeOf(there / "up.bin"), kOldTime);
    }
    r = RunTool({"put", "-q", "--no-times", (here / "up.bin").string(),
                 UrlOn(server, Folder + "/untimed.bin")});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_NE(TimeOf(there / "untimed.bin"), kOldTime);

    // mirror --verify both ways.
    WriteFile(here / "tree" / "a.txt", "a\n");
    WriteFile(here / "tree" / "sub" / "b.bin", Pattern(70'000));
    r = RunTool({"mirror", "-q", "--verify", "-R", (here / "tree").string(),
                 UrlOn(server, Folder + "/tree")});
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(ReadFile(there / "tree" / "sub" / "b.bin"), Pattern(70'000));
    r = RunTool(
        {"mirror", "-q", "--verify", UrlOn(server, Folder + "/tree"), (here / "copy").string()});
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(ReadFile(here / "copy" / "sub" / "b.bin"), Pattern(70'000));
  });
}

// mirror --no-times gives the local copies no remote time, and a second
// run still copies nothing (a copy not older than the source counts).
TEST_F(HashAndTimes, MirrorWithoutTimes) {
  if (auto why = RealServer::Unavailable("pyftpdlib"); !why.empty()) GTEST_SKIP() << why;
  RealServer& server = RealServer::Shared("pyftpdlib");
  ASSERT_TRUE(server.Running()) << server.Error();
  const fs::path there = OnServer(server);
  WriteFile(there / "tree" / "old.txt", "old\n");
  SetTime(there / "tree" / "old.txt", kOldTime);
  auto r = RunTool(
      {"mirror", "-q", "--no-times", UrlOn(server, Folder + "/tree"), (Local / "copy").string()});
  ASSERT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(ReadFile(Local / "copy" / "old.txt"), "old\n");
  EXPECT_NE(TimeOf(Local / "copy" / "old.txt"), kOldTime);
  r = RunTool({"mirror", "--no-times", UrlOn(server, Folder + "/tree"), (Local / "copy").string()});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_NE(r.Err.find("copied 0 files"), std::string::npos) << r.Err;
}

// A server whose digest differs from the bytes it sent: get --verify fails
// with status 1 and names the verification.
TEST(ToolVerifyScripted, ADigestThatDiffersFailsTheDownload) {
  ScriptedServer server;
  server.StepTimeout(8000);
  LogOn(server)
      .Expect("CWD /r.bin")
      .Reply("550 Not a folder")
      .Expect("CWD /")
      .Reply("250 OK")
      .Expect("FEAT")
      .Reply("211-Features:")
      .Reply(" HASH SHA-256*")
      .Reply("211 End")
      .ExpectPasv()
      .Expect("LIST")
      .Reply("150 Here")
      .DataSend("-rw-r--r-- 1 u g 10 Jan 01 2024 r.bin\r\n")
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Reply("221 Bye");
  LogOn(server.NextConnection())
      .Expect("TYPE I")
      .Reply("200 Type I")
      .Expect("SIZE /r.bin")
      .Reply("213 10")
      .Expect("FEAT")
      .Reply("211-Features:")
      .Reply(" HASH SHA-256*")
      .Reply("211 End")
      .ExpectPasv()
      .Expect("RETR /r.bin")
      .Reply("150 Sending")
      .DataSend("0123456789")
      .DataClose()
      .Reply("226 Done")
      .Expect("HASH /r.bin")
      .Reply("213 SHA-256 0-10 " + std::string(64, '0') + " /r.bin")
      .Expect("QUIT")
      .Reply("221 Bye");
  char pattern[] = "/tmp/ftpbridge-verify-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path local = pattern;
  ToolOptions here;
  here.WorkingFolder = local.string();
  auto r = RunTool({"get", "--verify", UrlOf(server, "/r.bin")}, here);
  EXPECT_EQ(r.ExitStatus, 1) << r.Err;
  EXPECT_NE(r.Err.find("download of /r.bin failed: verification failed"), std::string::npos)
      << r.Err;
  EXPECT_TRUE(server.Finish()) << server.Report();
  fs::remove_all(local);
}

// The same for an upload: the server's digest of what it stored differs.
TEST(ToolVerifyScripted, ADigestThatDiffersFailsTheUpload) {
  ScriptedServer server;
  server.StepTimeout(8000);
  LogOn(server)
      .Expect("CWD /r.bin")
      .Reply("550 Not a folder")
      .Expect("CWD /")
      .Reply("250 OK")
      .Expect("FEAT")
      .Reply("211-Features:")
      .Reply(" HASH SHA-256*")
      .Reply("211 End")
      .ExpectPasv()
      .Expect("LIST")
      .Reply("150 Here")
      .DataSend("-rw-r--r-- 1 u g 3 Jan 01 2024 other.txt\r\n")
      .DataClose()
      .Reply("226 Done")
      .Expect("CWD /r.bin")
      .Reply("550 Not a folder")
      .Expect("CWD /")
      .Reply("250 OK")
      .ExpectPasv()
      .Expect("LIST")
      .Reply("150 Here")
      .DataSend("-rw-r--r-- 1 u g 3 Jan 01 2024 other.txt\r\n")
      .DataClose()
      .Reply("226 Done")
      .Expect("QUIT")
      .Reply("221 Bye");
  LogOn(server.NextConnection())
      .Expect("TYPE I")
      .Reply("200 Type I")
      .Expect("FEAT")
      .Reply("211-Features:")
      .Reply(" HASH SHA-256*")
      .Reply("211 End")
      .ExpectPasv()
      .Expect("STOR /r.bin")
      .Reply("150 Send")
      .DataReceive()
      .Reply("226 Stored")
      .Expect("HASH /r.bin")
      .Reply("213 SHA-256 0-10 " + std::string(64, '0') + " /r.bin")
      .Expect("QUIT")
      .Reply("221 Bye");
  char pattern[] = "/tmp/ftpbridge-verify-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path local = pattern;
  WriteFile(local / "r.bin", "0123456789");
  auto r = RunTool({"put", "--verify", (local / "r.bin").string(), UrlOf(server, "/r.bin")});
  EXPECT_EQ(r.ExitStatus, 1) << r.Err;
  EXPECT_NE(r.Err.find("upload of " + (local / "r.bin").string() +
                       " to /r.bin failed: verification failed"),
            std::string::npos)
      << r.Err;
  EXPECT_TRUE(server.Finish()) << server.Report();
  fs::remove_all(local);
}

}  // namespace
