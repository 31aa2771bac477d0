// Listings as the real servers send them, read into the exported table.
#include "ServerTest.h"

#include <chrono>
#include <filesystem>
#include <string_view>

namespace ftpit {
namespace {

using Listing = ServerTest;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST_P(Listing, EveryEntryOfACommonFolderIsRead) {
  namespace fs = std::filesystem;
  Seed(Remote("plain.txt"), "hello\n");
  Seed(Remote("My Holiday Photos.zip"), "eleven byte");
  Seed(Remote("na\xc3\xafve caf\xc3\xa9.txt"), "abc");
  Seed(Remote("old.txt"), "1234");
  // Older than half a year: listed with its year instead of a time of day.
  fs::last_write_time(Utf8Path(OnDisk(Remote("old.txt"))),
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 800));
  MakeDiskDir(Remote("sub"));
  // Windows programs (under Wine too) cannot make a symbolic link.
  constexpr bool kLinks = !kWindows;
  if (kLinks) fs::create_symlink("plain.txt", OnDisk(Remote("link")));
  ASSERT_TRUE(LogOn());

  const auto rows = List(Dir());
  EXPECT_EQ(rows.size(), kLinks ? 6u : 5u);
  const struct {
    const char* Name;
    std::int32_t Size;
  } expected[] = {
      {"plain.txt", 6},
      {"My Holiday Photos.zip", 11},
      {"na\xc3\xafve caf\xc3\xa9.txt", 3},
      {"old.txt", 4},
      {"sub", -1},
      {"link", 9},  // the link itself, its target cut off
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.Name);
    if (!kLinks && std::string_view(e.Name) == "link") continue;
    const FileListEntry* row = FindRow(rows, e.Name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Size, e.Size);
    EXPECT_GE(row->LinkCount, 1);
  }
}

TEST_P(Listing, EmptyAndMissingFoldersGiveNoRows) {
  MakeDiskDir(Remote("empty"));
  ASSERT_TRUE(LogOn());
  EXPECT_EQ(List(Remote("empty")).size(), 0u);
  EXPECT_EQ(List(Remote("missing")).size(), 0u);
  // The session goes on after either.
  EXPECT_TRUE(Noop(session_));
  EXPECT_EQ(List(Dir()).size(), 1u);
}

FTPIT_INSTANTIATE(Listing);

}  // namespace
}  // namespace ftpit
