// Directory and file commands, checked against the server's tree on disk.
#include "ServerTest.h"

#include <filesystem>

namespace ftpit {
namespace {

namespace fs = std::filesystem;
using Commands = ServerTest;

TEST_P(Commands, MakeEnterLeaveAndRemoveDirectories) {
  ASSERT_TRUE(LogOn());
  const std::string sub = Remote("sub dir");
  ASSERT_TRUE(MakeDirectory(session_, sub.c_str()));
  EXPECT_TRUE(fs::is_directory(OnDisk(sub)));
  // The server refuses a directory that exists.
  EXPECT_FALSE(MakeDirectory(session_, sub.c_str()));

  // Relative names follow the working directory.
  ASSERT_TRUE(ChangeWorkingDirectory(session_, sub.c_str()));
  ASSERT_TRUE(MakeDirectory(session_, "inner"));
  EXPECT_TRUE(fs::is_directory(OnDisk(sub + "/inner")));
  // Going up from sub lands in the folder that holds it, which is why the next call can name "sub
  // dir/inner" without a leading path.
  ASSERT_TRUE(ChangeToParentDirectory(session_));
  EXPECT_TRUE(RemoveDir(session_, "sub dir/inner"));
  EXPECT_FALSE(fs::exists(OnDisk(sub + "/inner")));

  // inner was removed just before, so the directory is empty at this point.
  EXPECT_TRUE(RemoveDir(session_, sub.c_str()));
  EXPECT_FALSE(fs::exists(OnDisk(sub)));

  EXPECT_FALSE(ChangeWorkingDirectory(session_, Remote("missing").c_str()));
  EXPECT_FALSE(RemoveDir(session_, Remote("missing").c_str()));
  // The parent is missing as well: one call makes one level and is not expected to fill in the
  // folders above it.
  EXPECT_FALSE(MakeDirectory(session_, Remote("missing/child").c_str()));
}

TEST_P(Commands, RenameAndDelete) {
  const std::string text = Pattern(1234, 3);
  const std::string from = Remote("old name.txt");
  // The bytes c3 a4 are one letter in UTF-8, so disk checks of this name go through Utf8Path; the
  // plain ASCII name above does without.
  const std::string to = Remote("new n\xc3\xa4me.txt");
  Seed(from, text);
  ASSERT_TRUE(LogOn());

  ASSERT_TRUE(Rename(session_, from.c_str(), to.c_str()));
  EXPECT_FALSE(fs::exists(OnDisk(from)));
  EXPECT_TRUE(SameBytes(ftptest::ReadFile(Utf8Path(OnDisk(to))), text));
  // The first rename took the source away. The target is an unused name, so only the missing
  // source can make this fail.
  EXPECT_FALSE(Rename(session_, from.c_str(), Remote("other.txt").c_str()));

  ASSERT_TRUE(Delete(session_, to.c_str()));
  EXPECT_FALSE(fs::exists(Utf8Path(OnDisk(to))));
  EXPECT_FALSE(Delete(session_, to.c_str()));
}

FTPIT_INSTANTIATE(Commands);

}  // namespace
}  // namespace ftpit
