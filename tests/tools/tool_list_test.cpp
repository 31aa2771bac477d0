// ls -l and ls --json against a real server that offers MLSD (pyftpdlib):
// exact sizes beyond 32 bits, types, UTC times and permissions.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "ToolFixture.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kBigSize = std::int64_t{3} << 30;
constexpr std::int64_t kTime = 1620284889;  // 2021-05-06 07:08:09 UTC

class ToolList : public tooltest::ToolServerTest {
 protected:
  void SetUp() override {
    ToolServerTest::SetUp();
    tooltest::WriteFile(OnServer("big.iso"), "");
    ASSERT_EQ(::truncate(OnServer("big.iso").string().c_str(), kBigSize), 0);
    tooltest::WriteFile(OnServer("a b.txt"), "hello");
    fs::create_directory(OnServer("sub"));
    for (const char* name : {"big.iso", "a b.txt", "sub"}) {
#ifdef _WIN32
      // Folders too: opened for their times with backup semantics.
      HANDLE file = CreateFileW(OnServer(name).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
      // 100 ns steps since 1601-01-01.
      const std::uint64_t ticks = (static_cast<std::uint64_t>(kTime) + 11644473600ULL) * 10000000;
      const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
      const bool set = SetFileTime(file, nullptr, &time, &time) != 0;
      CloseHandle(file);
      ASSERT_TRUE(set) << name;
#else
      const timespec times[2] = {{kTime, 0}, {kTime, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, OnServer(name).c_str(), times, 0), 0);
#endif
    }
  }
};

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(ToolList, LongFormShowsTypePermissionsExactSizeUtcDateAndName) {
  auto r = Run({"ls", "-l", Url("")});
  ASSERT_EQ(r.ExitStatus, 0) << r.Err;
  // pyftpdlib gives perm facts (what the login may do), not modes.
  EXPECT_EQ(SortedLines(r.Out), (std::vector<std::string>{
                                    "- radfwMT             5  2021-05-06 07:08  a b.txt",
                                    "- radfwMT    3221225472  2021-05-06 07:08  big.iso",
                                    "d eldfmMTcp       <DIR>  2021-05-06 07:08  sub",
                                }))
      << r.Out;
  r = Run({"ls", "-l", Url("big.iso")});
  ASSERT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(r.Out, "- radfwMT  3221225472  2021-05-06 07:08  big.iso\n");
}

TEST_F(ToolList, JsonCarriesExactSizesTypesAndIsoTimes) {
  auto r = Run({"ls", "--json", Url("")});
  ASSERT_EQ(r.ExitStatus, 0) << r.Err;
  std::map<std::string, nlohmann::json> rows;
  for (const std::string& line : SortedLines(r.Out)) {
    auto row = nlohmann::json::parse(line);
    rows[row.at("name").get<std::string>()] = row;
  }
  ASSERT_EQ(rows.size(), 3u) << r.Out;
  EXPECT_EQ(rows["big.iso"]["size"], kBigSize);
  EXPECT_EQ(rows["big.iso"]["type"], "file");
  EXPECT_EQ(rows["big.iso"]["modified"], "2021-05-06T07:08:09Z");
  EXPECT_EQ(rows["big.iso"]["permissions"], "radfwMT");
  EXPECT_EQ(rows["a b.txt"]["size"], 5);
  EXPECT_EQ(rows["sub"]["type"], "dir");
  EXPECT_TRUE(rows["sub"]["size"].is_null());
  EXPECT_EQ(rows["sub"]["modified"], "2021-05-06T07:08:09Z");
}

}  // namespace
