// Resuming only what is truly the start of the same file, both ways, on
// every real server, plain and over TLS: before a transfer continues a partial file, the bytes
// the two files should share last are read back and compared. A true start
// continues byte for byte; anything else fails (status 5) with both files
// exactly as they were.
#include "ServerTest.h"

#include <string>

namespace ftpit {
namespace {

constexpr std::size_t kSize = 300000;

struct StartCase {
  const char* Name;
  std::size_t Kept;  // bytes of the partial file
  bool Unrelated;    // its bytes come from another file
  int Changed;       // its byte that differs from the whole file's (-1: none)
  bool Continues;
};

const StartCase kCases[] = {
    {"TrueStart", 200000, false, -1, true},
    {"SmallTrueStart", 18, false, -1, true},
    {"Empty", 0, false, -1, true},
    {"EqualSize", kSize, false, -1, true},
    {"UnrelatedStart", 18, true, -1, false},
    {"UnrelatedLargeStart", 200000, true, -1, false},
    {"LastByteDiffers", 200000, false, 199999, false},
    {"EqualSizeLastByteDiffers", kSize, false, kSize - 1, false},
};

std::string PartialOf(const std::string& whole, const StartCase& c) {
  std::string kept = c.Unrelated ? Pattern(c.Kept, 77) : whole.substr(0, c.Kept);
  if (c.Changed >= 0) kept[static_cast<std::size_t>(c.Changed)] ^= 0x5A;
  return kept;
}

std::string LastError(ftpbridge_handle session) {
  char text[512] = {};
  getLastError(session, text, sizeof text);
  return text;
}

using ResumeCheck = ServerTest;

TEST_P(ResumeCheck, DownloadContinuesOnlyATrueStart) {
  const std::string whole = Pattern(kSize, 61);
  ASSERT_TRUE(LogOnPlainOrTls());
  Seed(Remote("whole.bin"), whole);
  for (const StartCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const std::string local = Local(std::string(c.Name) + ".bin");
    const std::string kept = PartialOf(whole, c);
    ASSERT_TRUE(ftptest::WriteFile(Utf8Path(local), kept)) << local;
    std::int32_t channel = 0;
    ASSERT_TRUE(DownloadFile(session_, Remote("whole.bin").c_str(), local.c_str(), &channel));
    const Ended end = WaitForEnd(session_, channel);
    EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(OnDisk(Remote("whole.bin")))), whole));
    if (c.Continues) {
      EXPECT_EQ(end.status, FTPBRIDGE_STATUS_SUCCEEDED);
      EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(local)), whole));
    } else {
      EXPECT_EQ(end.status, FTPBRIDGE_STATUS_FAILED);
      EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(local)), kept));
      EXPECT_EQ(end.transferred, static_cast<std::int64_t>(kept.size()));
      EXPECT_NE(LastError(session_).find("not the start of the remote file"), std::string::npos)
          << LastError(session_);
    }
  }
}

TEST_P(ResumeCheck, UploadContinuesOnlyATrueStart) {
  const std::string whole = Pattern(kSize, 62);
  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("whole.bin")), whole)) << Local("whole.bin");
  ASSERT_TRUE(LogOnPlainOrTls());
  for (const StartCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const std::string remote = Remote(std::string(c.Name) + ".bin");
    const std::string kept = PartialOf(whole, c);
    Seed(remote, kept);
    std::int32_t channel = 0;
    ASSERT_TRUE(UploadFile(session_, Local("whole.bin").c_str(), remote.c_str(), &channel));
    const Ended end = WaitForEnd(session_, channel);
    EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(Local("whole.bin"))), whole));
    if (c.Continues) {
      EXPECT_EQ(end.status, FTPBRIDGE_STATUS_SUCCEEDED);
      EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(OnDisk(remote))), whole));
    } else {
      EXPECT_EQ(end.status, FTPBRIDGE_STATUS_FAILED);
      EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(OnDisk(remote))), kept));
      EXPECT_NE(LastError(session_).find("not the start of the local file"), std::string::npos)
          << LastError(session_);
    }
  }
}

// Without resume nothing is compared: an unrelated file on either side is
// replaced from byte 0.
TEST_P(ResumeCheck, WithoutResumeAnUnrelatedFileIsReplaced) {
  const std::string whole = Pattern(kSize, 63);
  Seed(Remote("down.bin"), whole);
  Seed(Remote("up.bin"), Pattern(1000, 78));
  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("down.bin")), Pattern(1000, 79)))
      << Local("down.bin");
  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("up.bin")), whole)) << Local("up.bin");
  ASSERT_TRUE(LogOnPlainOrTls());
  ASSERT_TRUE(SetResume(session_, 0));
  std::int32_t channel = 0;
  ASSERT_TRUE(
      DownloadFile(session_, Remote("down.bin").c_str(), Local("down.bin").c_str(), &channel));
  EXPECT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(Local("down.bin"))), whole));
  ASSERT_TRUE(UploadFile(session_, Local("up.bin").c_str(), Remote("up.bin").c_str(), &channel));
  EXPECT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(OnDisk(Remote("up.bin")))), whole));
}

// A download the server refuses (no such file) makes no local file and
// leaves an existing one as it was, with resume on or off.
TEST_P(ResumeCheck, FailedDownloadLeavesTheLocalFileAsItWas) {
  const std::string before = Pattern(5000, 64);
  ASSERT_TRUE(LogOnPlainOrTls());
  for (int resume : {1, 0}) {
    SCOPED_TRACE(resume);
    ASSERT_TRUE(SetResume(session_, resume));
    ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("kept.bin")), before)) << Local("kept.bin");
    std::int32_t channel = 0;
    ASSERT_TRUE(
        DownloadFile(session_, Remote("missing.bin").c_str(), Local("new.bin").c_str(), &channel));
    EXPECT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_FAILED);
    EXPECT_EQ(ftptest::FileSize(Utf8Path(Local("new.bin"))), -1);
    ASSERT_TRUE(
        DownloadFile(session_, Remote("missing.bin").c_str(), Local("kept.bin").c_str(), &channel));
    EXPECT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_FAILED);
    EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(Local("kept.bin"))), before));
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ResumeCheck, ::testing::ValuesIn(PlainAndTlsServers()),
                         ServerName);

}  // namespace
}  // namespace ftpit
