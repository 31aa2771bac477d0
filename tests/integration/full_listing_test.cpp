// Full listings and the facts of one path as the real servers give them:
// exact sizes beyond 32 bits, UTC times, 255-byte names, links, and names
// that begin with two number words.
#include "ServerTest.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <ctime>
#include <filesystem>

namespace ftpit {
namespace {

using FullListing = ServerTest;

// The servers that offer MLST in their FEAT (vsftpd does not).
bool OffersMlst(const std::string& server) { return server != "vsftpd"; }

constexpr std::int64_t kBigSize = std::int64_t{3} << 30;  // 3 GiB, sparse on disk
// 2021-05-06 07:08:09 UTC: old enough for LIST to give a year.
constexpr std::int64_t kOldTime = 1620284889;

void SetTime(const std::string& path, std::int64_t seconds) {
#ifdef _WIN32
  // The file itself, never what a link names.
  HANDLE file =
      CreateFileW(Utf8Path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  // 100 ns steps since 1601-01-01.
  const std::uint64_t ticks = (static_cast<std::uint64_t>(seconds) + 11644473600ULL) * 10000000;
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const bool set = SetFileTime(file, nullptr, &time, &time) != 0;
  CloseHandle(file);
  ASSERT_TRUE(set) << path;
#else
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
#endif
}

std::int64_t DayOf(std::int64_t seconds) { return seconds - seconds % 86400; }

std::vector<FileListEntryEx> ListEx(ftpbridge_handle session, const std::string& path) {
  std::vector<FileListEntryEx> rows(64);
  const std::int32_t n = getFtpFileListEx(session, path.c_str(), rows.data(), 64);
  rows.resize(n > 0 ? static_cast<std::size_t>(std::min(n, 64)) : 0);
  return rows;
}

const FileListEntryEx* FindEx(const std::vector<FileListEntryEx>& rows, const std::string& name) {
  for (const auto& row : rows) {
    if (name == row.Name) return &row;
  }
  return nullptr;
}

TEST_P(FullListing, RowsAreExact) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine makes no symbolic links, and what it makes has its own permissions";
#endif
  const std::string name255(255, 'L');
  Seed(Remote("big.iso"), "");
  ASSERT_EQ(::truncate(OnDisk(Remote("big.iso")).c_str(), kBigSize), 0);
  Seed(Remote(name255), "255");
  Seed(Remote("old file.txt"), "1234");
  MakeDiskDir(Remote("sub"));
  std::filesystem::create_symlink("old file.txt", OnDisk(Remote("link")));
  SetTime(OnDisk(Remote("old file.txt")), kOldTime);
  SetTime(OnDisk(Remote("big.iso")), kOldTime + 3600);
  const std::int64_t now = std::time(nullptr);
  ASSERT_TRUE(LogOn());

  const auto rows = ListEx(session_, Dir());
  ASSERT_EQ(rows.size(), 5u);
  const bool exact = OffersMlst(GetParam());
  const FileListEntryEx* big = FindEx(rows, "big.iso");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->Size, kBigSize);
  EXPECT_EQ(big->Type, FTPBRIDGE_ENTRY_FILE);
  const FileListEntryEx* old = FindEx(rows, "old file.txt");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->Size, 4);
  if (exact) {
    EXPECT_EQ(old->Flags & FTPBRIDGE_ENTRY_TIME_MASK, FTPBRIDGE_ENTRY_TIME_EXACT_UTC);
    EXPECT_EQ(old->Modified, kOldTime);
    EXPECT_EQ(big->Modified, kOldTime + 3600);
  } else {
    // LIST gives an old file's day only, in the server's time (UTC here).
    EXPECT_EQ(old->Flags & FTPBRIDGE_ENTRY_TIME_MASK, FTPBRIDGE_ENTRY_TIME_DAY_ONLY);
    EXPECT_EQ(old->Modified, DayOf(kOldTime));
    EXPECT_STREQ(old->Permissions, "rw-r--r--");
  }
  const FileListEntryEx* longest = FindEx(rows, name255);
  ASSERT_NE(longest, nullptr);
  EXPECT_EQ(longest->Flags & FTPBRIDGE_ENTRY_NAME_CUT, 0);
  EXPECT_EQ(longest->Size, 3);
  // A new folder: its time is now, to the minute at least.
  const FileListEntryEx* sub = FindEx(rows, "sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Type, FTPBRIDGE_ENTRY_FOLDER);
  EXPECT_LE(std::abs(sub->Modified - now), 120);
  // pyftpdlib lists what a link points to; the others the link itself (the
  // size of a link is the length of its target's name).
  const FileListEntryEx* link = FindEx(rows, "link");
  ASSERT_NE(link, nullptr);
  if (GetParam() == "pyftpdlib") {
    EXPECT_EQ(link->Type, FTPBRIDGE_ENTRY_FILE);
    EXPECT_EQ(link->Size, 4);
  } else {
    EXPECT_EQ(link->Type, FTPBRIDGE_ENTRY_LINK);
    EXPECT_EQ(link->Size, 12);
  }
}

TEST_P(FullListing, FileInfoOfAFileAFolderAndAMissingPath) {
  Seed(Remote("big.iso"), "");
  ASSERT_EQ(::truncate(OnDisk(Remote("big.iso")).c_str(), kBigSize), 0);
  SetTime(OnDisk(Remote("big.iso")), kOldTime);
  MakeDiskDir(Remote("sub folder"));
  ASSERT_TRUE(LogOn());

  FileListEntryEx row;
  ASSERT_TRUE(getFileInfo(session_, Remote("big.iso").c_str(), &row));
  EXPECT_STREQ(row.Name, "big.iso");
  EXPECT_EQ(row.Size, kBigSize);
  EXPECT_EQ(row.Type, FTPBRIDGE_ENTRY_FILE);
  EXPECT_EQ(row.Flags & FTPBRIDGE_ENTRY_TIME_MASK, FTPBRIDGE_ENTRY_TIME_EXACT_UTC);
  EXPECT_EQ(row.Modified, kOldTime);

  ASSERT_TRUE(getFileInfo(session_, Remote("sub folder").c_str(), &row));
  EXPECT_STREQ(row.Name, "sub folder");
  EXPECT_EQ(row.Type, FTPBRIDGE_ENTRY_FOLDER);

  EXPECT_FALSE(getFileInfo(session_, Remote("missing").c_str(), &row));
  // The working folder is where it was: a relative listing still works.
  ASSERT_TRUE(ChangeWorkingDirectory(session_, Dir().c_str()));
  ASSERT_TRUE(getFileInfo(session_, "sub folder", &row));
  EXPECT_EQ(ListEx(session_, "").size(), 2u);
}

// Names that begin with two number words come back whole from every server,
// in the original table and in the full one.
TEST_P(FullListing, NamesThatBeginWithNumberWordsAreTheServersNames) {
  const char* const names[] = {"01 02 track.mp3", "2024 01 report.txt", "1 2 3.txt", "plain.txt"};
  for (const char* name : names) Seed(Remote(name), "x");
  ASSERT_TRUE(LogOn());
  const auto rows = List(Dir());
  ASSERT_EQ(rows.size(), std::size(names));
  const auto full = ListEx(session_, Dir());
  ASSERT_EQ(full.size(), std::size(names));
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_NE(FindRow(rows, name), nullptr);
    EXPECT_NE(FindEx(full, name), nullptr);
  }
}

FTPIT_INSTANTIATE(FullListing);

}  // namespace
}  // namespace ftpit
