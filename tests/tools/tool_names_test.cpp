// Names a server or a local tree should not lead the tool by: entries whose
// names are paths (fetched from elsewhere, written elsewhere), long names
// that a short row would cut, and links that lead back up a local tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ToolFixture.h"
#include "ScriptedLogon.h"
#include "support/ScriptedServer.h"

namespace {

using tooltest::LogOn;
using tooltest::UrlOf;

namespace fs = std::filesystem;
using ftptest::ScriptedServer;
using tooltest::Pattern;
using tooltest::ReadFile;
using tooltest::ToolOptions;
using tooltest::WriteFile;

// Every file and folder below root, with the bytes of each file.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_symlink()) {
      files[relative + "@"] = "";
    } else if (entry.is_directory()) {
      files[relative + "/"] = "";
    } else {
      files[relative] = ReadFile(entry.path());
    }
  }
  return files;
}

// A listing no real server would give: names that climb out of the folder,
// start at the root, hold a Windows path or a drive, or a control byte.
const char* const kHostileListing =
    "drwxr-xr-x 1 u g 0 Jan 01 2024 .\r\n"
    "-rw-r--r-- 1 u g 5 Jan 01 2024 ok.txt\r\n"
    "-rw-r--r-- 1 u g 5 Jan 01 2024 ../victim.txt\r\n"
    "-rw-r--r-- 1 u g 5 Jan 01 2024 a/../../b.txt\r\n"
    "-rw-r--r-- 1 u g 5 Jan 01 2024 /abs/name.txt\r\n"
    "drwxr-xr-x 1 u g 0 Jan 01 2024 sub\\..\\x\r\n"
    "-rw-r--r-- 1 u g 5 Jan 01 2024 C:evil.txt\r\n"
    "-rw-r--r-- 1 u g 5 Jan 01 2024 bell\a.txt\r\n"
    "-rw-r--r-- 1 u g 5 Jan 01 2024 ..\r\n";

TEST(ToolHostileNames, AreSkippedWithANoteAndTheRestIsFetched) {
  struct Case {
    const char* name;
    const char* url_path;
    const char* folder_command;  // the CWD into the listed folder
    bool recursive;
    const char* lands_at;  // where ok.txt arrives, below the local folder
    std::vector<std::string> skipped;
  };
  const std::vector<std::string> every = {"../victim.txt",
                                          "a/../../b.txt",
                                          "/abs/name.txt",
                                          "sub\\\\..\\\\x",
                                          "C:evil.txt",
                                          "bell\\a.txt",
                                          ".."};
  // "*" leaves out names with a leading "." and, without -r, folders.
  const std::vector<std::string> globbed = {"a/../../b.txt", "/abs/name.txt", "C:evil.txt",
                                            "bell\\a.txt"};
  for (const Case& c : {Case{"recursive", "/d/", "CWD /d/", true, "d/ok.txt", every},
                        Case{"glob", "/d/*.txt", "CWD /d", false, "ok.txt", globbed}}) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    LogOn(server);
    if (c.recursive) server.Expect("CWD /d/").Reply("250 OK");
    server.Expect(c.folder_command)
        .Reply("250 OK")
        .Expect("FEAT")
        .Reply("500 Unknown command")
        .ExpectPasv()
        .Expect("LIST")
        .Reply("150 Here")
        .DataSend(kHostileListing)
        .DataClose()
        .Reply("226 Done")
        // After the download, its time (which this server does not tell).
        .Expect("TYPE I")
        .Reply("200 Type I")
        .Expect("SIZE /d/ok.txt")
        .Reply("213 5")
        .Expect("MDTM /d/ok.txt")
        .Reply("550 No time")
        .Expect("QUIT")
        .Reply("221 Bye");
    // Only ok.txt is ever asked for.
    LogOn(server.NextConnection())
        .Expect("TYPE I")
        .Reply("200 Type I")
        .Expect("SIZE /d/ok.txt")
        .Reply("213 5")
        .ExpectPasv()
        .Expect("RETR /d/ok.txt")
        .Reply("150 Sending")
        .DataSend("right")
        .DataClose()
        .Reply("226 Done")
        .Expect("QUIT")
        .Reply("221 Bye");

    char pattern[] = "/tmp/ftpbridge-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    fs::create_directory(root / "here");
    WriteFile(root / "victim.txt", "keep me");
    WriteFile(root / "here/b.txt", "keep me too");
    ToolOptions options;
    options.WorkingFolder = (root / "here").string();
    std::vector<std::string> args{
        "get", "ftp://u:secret@127.0.0.1:" + std::to_string(server.Port()) + c.url_path};
    if (c.recursive) args.insert(args.begin() + 1, "-r");
    auto r = tooltest::RunTool(args, options);

    EXPECT_EQ(r.ExitStatus, 1) << r.Err;
    for (const std::string& name : c.skipped) {
      EXPECT_NE(r.Err.find("skipped the entry \"" + name + "\""), std::string::npos)
          << name << " in:\n"
          << r.Err;
    }
    EXPECT_NE(r.Err.find(std::to_string(c.skipped.size()) + " remote entries were skipped"),
              std::string::npos)
        << r.Err;
    EXPECT_TRUE(server.Finish()) << server.Report();
    std::map<std::string, std::string> want{{"victim.txt", "keep me"},
                                            {"here/", ""},
                                            {"here/b.txt", "keep me too"},
                                            {std::string("here/") + c.lands_at, "right"}};
    if (c.recursive) want["here/d/"] = "";
    EXPECT_EQ(Tree(root), want);
    fs::remove_all(root);
  }
}

class ToolNamesOnServer : public tooltest::ToolServerTest {};

// Names real servers do give: blanks, UTF-8, 200 bytes (more than the short
// listing rows hold) are fetched whole; a backslash, a drive prefix or a
// control byte make a name that is skipped.
TEST_F(ToolNamesOnServer, GetRecursiveFetchesLongAndSpacedNamesAndSkipsTheRest) {
  TOOLTEST_SKIP_ON_WINDOWS(
      "the test makes names holding a backslash and a control byte on the "
      "server's disk, which a Windows program cannot");
  const std::string long_name = std::string(196, 'n') + ".bin";
  ASSERT_EQ(long_name.size(), 200u);
  const std::map<std::string, std::string> plain{
      {"a name with a space.txt", "spaced"},
      {"\xC3\xBC"
       "ber.txt",
       "umlaut"},
      {long_name, Pattern(70000)},
      {"sub/" + long_name, "deep"},
  };
  for (const auto& [name, bytes] : plain) WriteFile(OnServer("tree/" + name), bytes);
  auto r = Run({"get", "-r", Url("tree/")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  std::map<std::string, std::string> want{{"tree/", ""}, {"tree/sub/", ""}};
  for (const auto& [name, bytes] : plain) want["tree/" + name] = bytes;
  EXPECT_EQ(Tree(Local), want);

  for (const char* odd : {"back\\slash.txt", "C:drive.txt", "ctl\x01.txt"}) {
    WriteFile(OnServer(std::string("tree/") + odd), "odd");
  }
  fs::remove_all(OnLocal("tree"));
  r = Run({"get", "-r", Url("tree/")});
  EXPECT_EQ(r.ExitStatus, 1) << r.Err;
  for (const char* shown : {"\"back\\\\slash.txt\"", "\"C:drive.txt\"", "\"ctl\\001.txt\""}) {
    EXPECT_NE(r.Err.find(std::string("skipped the entry ") + shown), std::string::npos)
        << shown << " in:\n"
        << r.Err;
  }
  EXPECT_EQ(Tree(Local), want);
}

// A glob and a single-file look-up find a long name by its whole name.
TEST_F(ToolNamesOnServer, LongNamesAreFoundWhole) {
  const std::string long_name = std::string(196, 'g') + ".bin";
  WriteFile(OnServer(long_name), Pattern(3000));
  auto r = Run({"get", Url(std::string(150, 'g') + "*")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(ReadFile(OnLocal(long_name)) == Pattern(3000));
  fs::remove(OnLocal(long_name));
  r = Run({"get", Url(long_name)});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(ReadFile(OnLocal(long_name)) == Pattern(3000));
}

// Sizes beyond 2 GiB are read whole: a local copy of the same size is
// known to be complete (sparse files, so nothing is sent either way).
TEST_F(ToolNamesOnServer, SizesBeyondTwoGibAreExact) {
  const std::uintmax_t size = (std::uintmax_t{3} << 30) + 5;
  WriteFile(OnServer("big.bin"), "");
  fs::resize_file(OnServer("big.bin"), size);
  WriteFile(OnLocal("big.bin"), "");
  fs::resize_file(OnLocal("big.bin"), size);
  for (const std::string& name : {std::string("big.bin"), std::string("big*")}) {
    auto r = Run({"get", "-c", Url(name)});
    EXPECT_EQ(r.ExitStatus, 0) << name << ": " << r.Err;
    EXPECT_NE(r.Err.find("big.bin is already complete (3221225477 bytes)"), std::string::npos)
        << name << ": " << r.Err;
  }
}

// A link back up the tree would make the walk endless: links to folders are
// told and left, links to files send the file's bytes under the link's name.
TEST_F(ToolNamesOnServer, PutRecursiveFollowsNoLinkToAFolder) {
  TOOLTEST_SKIP_ON_WINDOWS("Wine makes no symbolic links");
  WriteFile(OnLocal("up/a.txt"), "alpha");
  WriteFile(OnLocal("up/inner/b.txt"), "beta");
  fs::create_directory_symlink("..", OnLocal("up/inner/loop"));
  fs::create_directory_symlink(OnLocal("up"), OnLocal("up/self"));
  fs::create_symlink("a.txt", OnLocal("up/to-a.txt"));
  fs::create_symlink("nowhere", OnLocal("up/broken"));

  auto r = Run({"put", "-r", "up", Url("")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_NE(r.Err.find("not following up/inner/loop: a link to a folder"), std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("not following up/self: a link to a folder"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("skipped up/broken: a link that leads to no file"), std::string::npos)
      << r.Err;
  EXPECT_EQ(
      Tree(OnServer("up")),
      (std::map<std::string, std::string>{
          {"a.txt", "alpha"}, {"inner/", ""}, {"inner/b.txt", "beta"}, {"to-a.txt", "alpha"}}));
}

}  // namespace
