// Background uploads and downloads, polled to their end, with the listing
// and the resumption of partial files.
#include "ServerTest.h"

#include <filesystem>
#include <fstream>

namespace ftpit {
namespace {

using Transfers = ServerTest;

struct FileCase {
  const char* name;
  std::size_t size;
};
// Names with spaces and UTF-8 bytes; sizes around the 2048-byte block.
const FileCase kFiles[] = {
    {"plain.bin", (1u << 20) + 3},
    {"with two  spaces.bin", 3 * 2048},
    {"\xc3\xbc"
     "n\xc3\xaf"
     "c\xc3\xb6"
     "d\xc3\xa9 \xe2\x9c\x93.bin",
     2049},  // "ünïcödé ✓.bin"
    {"empty.bin", 0},
};

// Three passes share kFiles: each file is uploaded and checked on the server's disk, one listing
// is checked against them all, then each is downloaded. The local originals stay in place through
// all passes, because the last one compares against them.
TEST_P(Transfers, UploadListAndDownloadEveryFile) {
  ASSERT_TRUE(LogOn());
  MakeDiskDir(Remote("sub"));
  unsigned seed = 1;
  for (const FileCase& f : kFiles) {
    SCOPED_TRACE(f.name);
    // The seed changes with each file, so content stored under the wrong name doesn't pass the
    // comparison.
    const std::string bytes = Pattern(f.size, seed++);
    ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local(f.name)), bytes)) << Local(f.name);
    std::int32_t channel = 0;
    ASSERT_TRUE(UploadFile(session_, Local(f.name).c_str(), Remote(f.name).c_str(), &channel));
    const Ended up = WaitForEnd(session_, channel);
    EXPECT_EQ(up.status, FTPBRIDGE_STATUS_SUCCEEDED);
    EXPECT_EQ(up.transferred, static_cast<std::int64_t>(f.size));
    EXPECT_EQ(up.remaining, 0);
    EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(OnDisk(Remote(f.name)))), bytes));
  }

  const auto rows = List(Dir());
  // Four files and the folder "sub" make five rows; an extra row, such as one for "." or "..",
  // would fail here.
  EXPECT_EQ(rows.size(), std::size(kFiles) + 1);
  for (const FileCase& f : kFiles) {
    SCOPED_TRACE(f.name);
    const FileListEntry* row = FindRow(rows, f.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Size, static_cast<std::int32_t>(f.size));
    EXPECT_EQ(row->LinkCount, 1);
  }
  const FileListEntry* sub = FindRow(rows, "sub");
  ASSERT_NE(sub, nullptr);
  // A folder reports -1, which keeps it apart from empty.bin with its true size of 0.
  EXPECT_EQ(sub->Size, -1);

  for (const FileCase& f : kFiles) {
    SCOPED_TRACE(f.name);
    // A fresh name keeps the original for the comparison and gives the download no existing local
    // file to continue.
    const std::string copy = Local(std::string("copy of ") + f.name);
    std::int32_t channel = 0;
    ASSERT_TRUE(DownloadFile(session_, Remote(f.name).c_str(), copy.c_str(), &channel));
    const Ended down = WaitForEnd(session_, channel);
    EXPECT_EQ(down.status, FTPBRIDGE_STATUS_SUCCEEDED);
    EXPECT_EQ(down.transferred, static_cast<std::int64_t>(f.size));
    EXPECT_EQ(down.remaining, 0);
    EXPECT_TRUE(
        SameBytes(ftptest::ReadFile(Utf8Path(copy)), ftptest::ReadFile(Utf8Path(Local(f.name)))));
  }
}

// The kept third differs from the source's first third except in its last
// 64 KiB (the bytes a resume reads back and compares), so the result shows
// whether the transfer continued the partial file or started over.
constexpr std::size_t kResumeSize = 300000;
// 300000 / 3 = 100000, which must stay above kChecked: KeptThird subtracts the two as unsigned
// values, and a smaller third would wrap around.
constexpr std::size_t kThird = kResumeSize / 3;
constexpr std::size_t kChecked = 65536;

// With these sizes, 100000 - 65536 = 34464 bytes come from the seed, followed by bytes 34464 to
// 99999 of source. The seed must differ from the one that made source, or a restart would look
// like a resume.
std::string KeptThird(const std::string& source, unsigned seed) {
  return Pattern(kThird - kChecked, seed) + source.substr(kThird - kChecked, kChecked);
}

TEST_P(Transfers, ResumesAPartialLocalFile) {
  const std::string remote = Pattern(kResumeSize, 11);
  const std::string kept = KeptThird(remote, 12);
  Seed(Remote("resume down.bin"), remote);
  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("partial.bin")), kept)) << Local("partial.bin");
  ASSERT_TRUE(LogOn());

  std::int32_t channel = 0;
  ASSERT_TRUE(DownloadFile(session_, Remote("resume down.bin").c_str(),
                           Local("partial.bin").c_str(), &channel));
  const Ended end = WaitForEnd(session_, channel);
  EXPECT_EQ(end.status, FTPBRIDGE_STATUS_SUCCEEDED);
  // The count covers the whole file, including the 100000 bytes that were already there, not just
  // the 200000 that were missing.
  EXPECT_EQ(end.transferred, static_cast<std::int64_t>(kResumeSize));
  EXPECT_EQ(end.remaining, 0);
  // A download that started over would yield remote itself, which differs from this in the first
  // 34464 bytes.
  EXPECT_TRUE(
      SameBytes(ftptest::ReadFile(Utf8Path(Local("partial.bin"))), kept + remote.substr(kThird)));
}

TEST_P(Transfers, ResumesAPartialRemoteFile) {
  const std::string local = Pattern(kResumeSize, 21);
  const std::string kept = KeptThird(local, 22);
  const std::string remote = Remote("resume up.bin");
  ASSERT_TRUE(ftptest::WriteFile(Utf8Path(Local("source.bin")), local)) << Local("source.bin");
  ASSERT_TRUE(LogOn());

  // The first upload makes the remote file the server's own; it is then cut
  // to a third on disk.
  std::int32_t channel = 0;
  ASSERT_TRUE(UploadFile(session_, Local("source.bin").c_str(), remote.c_str(), &channel));
  ASSERT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_SUCCEEDED);
  {
    // Opening for both in and out neither truncates nor creates the file, so the first upload must
    // have succeeded. The inner scope closes the stream, flushing the write before the resize.
    std::fstream f(OnDisk(remote), std::ios::in | std::ios::out | std::ios::binary);
    f.write(kept.data(), static_cast<std::streamsize>(kept.size()));
  }
  // Writing kept replaced only the first 100000 bytes and left the length at 300000; the cut is
  // what makes the file partial.
  std::filesystem::resize_file(OnDisk(remote), kThird);

  ASSERT_TRUE(UploadFile(session_, Local("source.bin").c_str(), remote.c_str(), &channel));
  const Ended end = WaitForEnd(session_, channel);
  EXPECT_EQ(end.status, FTPBRIDGE_STATUS_SUCCEEDED);
  EXPECT_EQ(end.transferred, static_cast<std::int64_t>(kResumeSize));
  EXPECT_EQ(end.remaining, 0);
  EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(OnDisk(remote))), kept + local.substr(kThird)));
}

FTPIT_INSTANTIATE(Transfers);

}  // namespace
}  // namespace ftpit
