// mirror against the real servers: a tree with subfolders, blanks and UTF-8
// names both ways byte for byte, a second run that copies nothing, --delete
// both ways, and (on pyftpdlib) --dry-run, --exclude, a missing source, a
// local link loop, and TLS.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ToolFixture.h"
#include "support/EachRealServer.h"

namespace {

namespace fs = std::filesystem;
using ftptest::RealServer;
using tooltest::Pattern;
using tooltest::ReadFile;
using tooltest::ToolOptions;
using tooltest::WriteFile;

// Every file's bytes and every folder ("/" at the end) below root.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Folders get a trailing "/", so an empty folder cannot be mistaken for an empty file. A missing
  // root gives the same empty map as an empty folder; a test that must tell them apart has to
  // check for existence itself.
  std::map<std::string, std::string> found;
  if (!fs::exists(root)) return found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    if (it->is_directory()) {
      found[relative + "/"] = "";
    } else {
      found[relative] = ReadFile(it->path());
    }
  }
  return found;
}

// Sets access and modification time together, with zero nanoseconds so that whole-second
// comparisons hold. A failed ASSERT returns from this helper alone: the test is marked as failed,
// but its caller runs on.
void SetTime(const fs::path& path, std::int64_t utc_seconds) {
  const struct timespec times[2] = {{static_cast<time_t>(utc_seconds), 0},
                                    {static_cast<time_t>(utc_seconds), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The tree holds the awkward cases: an empty file, an empty folder, blanks in names at two levels,
// a name beyond ASCII and binary data. Tests compare whole snapshots, so an entry added here is
// covered without further changes.
void WriteTree(const fs::path& root) {
  WriteFile(root / "top.txt", "top\n");
  WriteFile(root / "empty", "");
  WriteFile(root / "with space.bin", Pattern(70000));
  WriteFile(root / "\xC3\xBC\xC3\xB1 \xE6\x97\xA5\xE6\x9C\xAC.txt", "utf-8 name\n");
  WriteFile(root / "sub" / "inner.bin", Pattern(300001));
  WriteFile(root / "sub" / "deeper" / "x y.txt", "deep\n");
  fs::create_directories(root / "empty folder");
  // Old enough for a LIST line to show the year instead of the time.
  WriteFile(root / "sub" / "old.txt", "old\n");
  SetTime(root / "sub" / "old.txt", 978350400);  // 2001-01-01 12:00 UTC
}

// Every file's modification time (whole seconds, UTC) below root.
std::map<std::string, std::int64_t> Times(const fs::path& root) {
  // Folders are left out, so just the times of files are compared. stat gives seconds since the
  // Unix epoch directly, with no file clock to convert.
  std::map<std::string, std::int64_t> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st {};
    if (it->is_regular_file() && stat(it->path().c_str(), &st) == 0) {
      found[fs::relative(it->path(), root).string()] = st.st_mtime;
    }
  }
  return found;
}

// The path is put into the URL as it stands, without percent-encoding, so callers must pass names
// that need none.
std::string Url(const RealServer& server, const std::string& path,
                const std::string& scheme = "ftp://") {
  return scheme + "ftpuser:ftppass@" + server.Host() + ":" + std::to_string(server.Port()) + "/" +
         path;
}

// Looks for the summary on standard error. The runs checked with it leave out -q, unlike most
// other runs in these tests.
bool CopiedNothing(const tooltest::ToolResult& r) {
  return r.Err.find("copied 0 files") != std::string::npos;
}

// Gives each test a fresh folder under /tmp, for tests that choose their server themselves.
class LocalFolders : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ftpbridge-mirror-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Local = pattern;
  }
  void TearDown() override {
    // The overload with an error code does not throw when an entry cannot be removed, so cleanup
    // cannot turn into an exception out of TearDown.
    std::error_code ignored;
    fs::remove_all(Local, ignored);
  }
  fs::path Local;
};

class MirrorOnEveryServer : public LocalFolders {};

// The steps build on each other: up, up again, down, down again, then the deletions. Each one
// relies on the state that the step before it left on the server and in the local folders.
TEST_F(MirrorOnEveryServer, TreeRoundTripsAndSecondRunsCopyNothing) {
  ftptest::ForEachRealServer([&](RealServer& server) {
    // The process id keeps test runs that use the same server folder apart.
    const std::string folder = "mirror-" + std::to_string(getpid());
    // The server's folder is read directly from disk, so what arrived is checked without trusting
    // the tool's own listing or download.
    const fs::path on_server = fs::path(server.Root()) / folder;
    const fs::path original = Local / (server.Name() + "-original");
    const fs::path copy = Local / (server.Name() + "-copy");
    WriteTree(original);

    // Up into a folder that does not exist yet; a trailing "/" changes nothing.
    auto r = tooltest::RunTool(
        {"mirror", "-q", "-R", original.string() + "/", Url(server, folder + "/made/here/")});
    // ASSERT leaves just this lambda, so the remaining steps for this server are skipped,
    // including the removal of its folder at the end.
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(Snapshot(on_server / "made" / "here"), Snapshot(original));
    // Times go up where the server sets them (vsftpd has no MFMT).
    if (server.Name() != "vsftpd") {
      EXPECT_EQ(Times(on_server / "made" / "here"), Times(original));
    }
    // This must copy nothing on vsftpd too, where the uploaded files did not get the local times.
    // A difference in time alone must therefore not cause a new upload there.
    r = tooltest::RunTool({"mirror", "-R", original.string(), Url(server, folder + "/made/here")});
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_TRUE(CopiedNothing(r)) << r.Err;

    // And down again, with a file the server's LIST shows by its day only.
    SetTime(on_server / "made" / "here" / "sub" / "old.txt", 978350400);
    r = tooltest::RunTool({"mirror", "-q", Url(server, folder + "/made/here"), copy.string()});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(Snapshot(copy), Snapshot(original));
    // A download keeps the server's times, whatever the server.
    EXPECT_EQ(Times(copy), Times(on_server / "made" / "here"));
    r = tooltest::RunTool({"mirror", Url(server, folder + "/made/here/"), copy.string()});
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_TRUE(CopiedNothing(r)) << r.Err;
    // A dry run prints its planned actions on standard output, so an empty output means that both
    // trees are already seen as equal.
    r = tooltest::RunTool(
        {"mirror", "--dry-run", Url(server, folder + "/made/here"), copy.string()});
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(r.Out, "");

    // --delete up: what the local tree lost goes from the server.
    fs::remove(original / "top.txt");
    fs::remove_all(original / "sub" / "deeper");
    WriteFile(original / "sub" / "inner.bin", Pattern(1000));
    r = tooltest::RunTool(
        {"mirror", "-q", "--delete", "-R", original.string(), Url(server, folder + "/made/here")});
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(Snapshot(on_server / "made" / "here"), Snapshot(original));
    // --delete down: the same changes reach the local copy.
    r = tooltest::RunTool({"mirror", "-q", "--delete", "--parallel", "1",
                           Url(server, folder + "/made/here"), copy.string()});
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(Snapshot(copy), Snapshot(original));
    std::error_code ignored;
    fs::remove_all(on_server, ignored);
  });
}

// In these tests a call such as Url("tree") finds the fixture's own member, which hides the free
// function of the same name above.
class MirrorOnPyftpdlib : public tooltest::ToolServerTest {};

TEST_F(MirrorOnPyftpdlib, DryRunPrintsTheActionsAndChangesNothing) {
  WriteFile(OnServer("tree/new.txt"), "new\n");
  WriteFile(OnServer("tree/sub/deep.txt"), "deep\n");
  WriteFile(OnLocal("down/stale.txt"), "stale\n");
  auto r = Run({"mirror", "--dry-run", "--delete", Url("tree"), OnLocal("down").string()});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  // The exact text pins the order: folders first, then transfers, and deletions last. There is no
  // "mkdir ." because the target "down" already exists.
  EXPECT_EQ(r.Out, "mkdir sub\nget new.txt\nget sub/deep.txt\ndelete stale.txt\n");
  EXPECT_EQ(Snapshot(OnLocal("down")),
            (std::map<std::string, std::string>{{"stale.txt", "stale\n"}}));

  // Upward into a missing folder: nothing is made on the server.
  WriteFile(OnLocal("up/a.txt"), "a\n");
  r = Run({"mirror", "-n", "-R", OnLocal("up").string(), Url("missing/folder")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  // "mkdir ." stands for the target folder itself, which is missing here.
  EXPECT_EQ(r.Out, "mkdir .\nput a.txt\n");
  // Checks the parent of the target as well: a dry run must not leave even the first part of the
  // path behind.
  EXPECT_FALSE(fs::exists(OnServer("missing")));
}

TEST_F(MirrorOnPyftpdlib, FolderOfMoreRowsThanOneListingCallHolds) {
  std::string expected;
  std::vector<std::string> names;
  // Starting at 10000 gives every number five digits, f10000 to f11499, so the order by name is
  // the order of creation. The expected output can then be built in the same loop.
  for (int i = 0; i < 1500; ++i) names.push_back("f" + std::to_string(10000 + i));
  for (const std::string& name : names) {
    WriteFile(OnServer("big/" + name), "");
    expected += "get " + name + "\n";
  }
  auto r = Run({"mirror", "-n", Url("big"), OnLocal("down").string()});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  // Comparing the full text catches a row that is lost, repeated or out of order where one listing
  // call ends and the next begins.
  EXPECT_EQ(r.Out, "mkdir .\n" + expected);
}

TEST_F(MirrorOnPyftpdlib, LocalNamesThatAreNoPlainNamesAreRefusedUpward) {
  WriteFile(OnLocal("up/fine.txt"), "fine\n");
  // Both names are legal on a POSIX file system, so the local walk really meets them.
  WriteFile(OnLocal("up/back\\slash"), "b\n");
  WriteFile(OnLocal("up/ctl\x01name"), "c\n");
  auto r = Run({"mirror", "-q", "-R", OnLocal("up").string(), Url("tree")});
  // The odd names fail the run, yet fine.txt is still sent.
  EXPECT_EQ(r.ExitStatus, 1) << r.Err;
  EXPECT_EQ(Snapshot(OnServer("tree")),
            (std::map<std::string, std::string>{{"fine.txt", "fine\n"}}));
  // The message shows the backslash doubled and the byte 0x01 as \001, so the expected text holds
  // the escaped form and not the real name.
  EXPECT_NE(r.Err.find("back\\\\slash': not a plain file name"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("ctl\\001name': not a plain file name"), std::string::npos) << r.Err;
}

TEST_F(MirrorOnPyftpdlib, ExcludedNamesAreNeitherCopiedNorDeleted) {
  WriteFile(OnLocal("up/keep.txt"), "keep\n");
  WriteFile(OnLocal("up/skip.tmp"), "tmp\n");
  WriteFile(OnLocal("up/cache/blob"), "blob\n");
  // This file exists on the server alone, so --delete would remove it if the exclusion covered
  // just the sending side.
  WriteFile(OnServer("tree/old.tmp"), "old\n");
  auto r = Run({"mirror", "-q", "--delete", "--exclude", "*.tmp", "--exclude", "cache", "-R",
                OnLocal("up").string(), Url("tree")});
  // Leaving out excluded names is no failure, hence status 0. The pattern "cache" matches a
  // folder, and neither the folder nor the blob in it may reach the server.
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(Snapshot(OnServer("tree")),
            (std::map<std::string, std::string>{{"keep.txt", "keep\n"}, {"old.tmp", "old\n"}}));
}

// A missing source must not be treated as an empty one, because --delete would then clear the
// whole target. The two directions end with different statuses: 5 when the remote folder is
// missing, 6 when the local one is.
TEST_F(MirrorOnPyftpdlib, MissingSourceNeverDeletes) {
  WriteFile(OnLocal("down/mine.txt"), "mine\n");
  auto r = Run({"mirror", "--delete", Url("no-such-folder"), OnLocal("down").string()});
  EXPECT_EQ(r.ExitStatus, 5) << r.Err;
  EXPECT_NE(r.Err.find("no such remote folder"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFile(OnLocal("down/mine.txt")), "mine\n");

  WriteFile(OnServer("tree/theirs.txt"), "theirs\n");
  r = Run({"mirror", "--delete", "-R", OnLocal("no-such-folder").string(), Url("tree")});
  EXPECT_EQ(r.ExitStatus, 6) << r.Err;
  EXPECT_EQ(ReadFile(OnServer("tree/theirs.txt")), "theirs\n");
}

TEST_F(MirrorOnPyftpdlib, LocalLinksAreNotFollowedIntoFolders) {
  WriteFile(OnLocal("up/real.txt"), "real\n");
  WriteFile(OnLocal("up/sub/inner.txt"), "inner\n");
  // Link targets are relative to the folder holding the link, so both "loop" and "sub/parent" lead
  // back to "up". Following either would never end.
  fs::create_directory_symlink(".", OnLocal("up/loop"));
  fs::create_directory_symlink("..", OnLocal("up/sub/parent"));
  fs::create_symlink("real.txt", OnLocal("up/alias.txt"));
  fs::create_symlink("nowhere", OnLocal("up/dangling"));
  tooltest::ToolProcess tool({"mirror", "-R", OnLocal("up").string(), Url("tree")}, {});
  const auto r = tool.Wait(60000);
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  // alias.txt arrives as an ordinary file with the bytes of real.txt. The links to folders and the
  // dangling link leave nothing on the server, and the status is still 0.
  EXPECT_EQ(Snapshot(OnServer("tree")),
            (std::map<std::string, std::string>{{"alias.txt", "real\n"},
                                                {"real.txt", "real\n"},
                                                {"sub/", ""},
                                                {"sub/inner.txt", "inner\n"}}));
  EXPECT_NE(r.Err.find("loop' is a link to a folder: not followed"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("alias.txt' is a link to a file: sent as that file"), std::string::npos)
      << r.Err;
}

TEST_F(MirrorOnPyftpdlib, LocalTargetLinksAreNeverWrittenThrough) {
  WriteFile(OnServer("tree/victim.txt"), "from the server\n");
  WriteFile(OnServer("tree/sub/x.txt"), "x\n");
  WriteFile(OnLocal("outside/victim.txt"), "outside\n");
  fs::create_directories(OnLocal("down"));
  // Both links sit where the mirror wants to write: one in place of a file, one in place of a
  // folder. Writing through them would change victim.txt or create x.txt in "outside".
  fs::create_symlink(OnLocal("outside/victim.txt"), OnLocal("down/victim.txt"));
  fs::create_directory_symlink(OnLocal("outside"), OnLocal("down/sub"));
  auto r = Run({"mirror", "-q", Url("tree"), OnLocal("down").string()});
  EXPECT_EQ(r.ExitStatus, 1) << r.Err;
  // The snapshot covers both ways out: victim.txt keeps its bytes, and no x.txt has appeared
  // beside it.
  EXPECT_EQ(Snapshot(OnLocal("outside")),
            (std::map<std::string, std::string>{{"victim.txt", "outside\n"}}));
  EXPECT_NE(r.Err.find("'victim.txt' is a file on one side and a folder (or a link)"),
            std::string::npos)
      << r.Err;
}

TEST_F(MirrorOnPyftpdlib, OneProgressLineOnATerminalOnly) {
  WriteFile(OnServer("tree/a.bin"), Pattern(200000));
  WriteFile(OnServer("tree/sub/b.bin"), Pattern(100000));
  struct Case {
    bool terminal;
    bool quiet;
    bool shown;
  };
  int n = 0;
  for (const Case& c :
       {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    ToolOptions options;
    options.ErrOnTerminal = c.terminal;
    // Each run gets a new target folder. With a shared one, later runs would find both files
    // already there and have no progress to show.
    std::vector<std::string> args{"mirror", Url("tree"), OnLocal("down" + std::to_string(n++))};
    if (c.quiet) args.push_back("-q");
    auto r = Run(args, options);
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    // The two files hold 200000 + 100000 = 300000 bytes, and 300000 / 1024 = 292.97, shown as
    // 293.0 KiB.
    const bool shown = r.Err.find("2/2 files  100% [") != std::string::npos &&
                       r.Err.find("293.0 KiB / 293.0 KiB") != std::string::npos;
    EXPECT_EQ(shown, c.shown) << "terminal " << c.terminal << " quiet " << c.quiet << ":\n"
                              << r.Err;
    if (!c.shown) {
      // Also rules out a partial progress line, which the search for the finished one would miss.
      EXPECT_EQ(r.Err.find('%'), std::string::npos) << r.Err;
    }
  }
}

TEST_F(MirrorOnPyftpdlib, InterruptStopsTheRunWithItsStatus) {
  // Sparse: large on the server, cheap on disk.
  const std::uintmax_t size = std::uintmax_t{8} << 30;
  WriteFile(OnServer("tree/huge.bin"), "");
  fs::resize_file(OnServer("tree/huge.bin"), size);
  tooltest::ToolProcess tool(
      {"mirror", "--buffer-size", "512", Url("tree"), OnLocal("down").string()}, {});
  ASSERT_TRUE(tool.Started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code ec;
  // Waits until the first bytes are on disk, so that the signal hits a running transfer. The check
  // for existence is needed: on a missing file file_size returns the largest value and not 0,
  // which would end the wait too early.
  while (std::chrono::steady_clock::now() < deadline &&
         (!fs::exists(OnLocal("down/huge.bin"), ec) ||
          fs::file_size(OnLocal("down/huge.bin"), ec) == 0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  tool.Signal(SIGINT);
  auto r = tool.Wait();
  // 130 is 128 plus the number of SIGINT, 2, as shells report it.
  EXPECT_EQ(r.ExitStatus, 130) << r.Err;
  EXPECT_NE(r.Err.find("interrupted"), std::string::npos) << r.Err;
  // The partial file must stay on disk. If it were missing, file_size would give the largest value
  // and the upper bound below would fail.
  const auto kept = fs::file_size(OnLocal("down/huge.bin"), ec);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, size);
}

// Uses the plain local folders and picks the TLS server itself, so the free Url function with its
// scheme argument applies here.
class MirrorOverTls : public LocalFolders {};

TEST_F(MirrorOverTls, BothWaysOnPyftpdlib) {
  RealServer& server = RealServer::Shared("pyftpdlib-tls");
  ASSERT_TRUE(server.Running()) << server.Error();
  const std::string folder = "mirror-tls-" + std::to_string(getpid());
  WriteTree(Local / "original");
  // The certificate file is passed on each run, since every run is a new process with connections
  // of its own.
  auto r = tooltest::RunTool({"mirror", "-q", "--cacert", server.CaFile(), "-R",
                              (Local / "original").string(), Url(server, folder, "ftpes://")});
  ASSERT_EQ(r.ExitStatus, 0) << r.Err;
  r = tooltest::RunTool({"mirror", "-q", "--cacert", server.CaFile(),
                         Url(server, folder, "ftpes://"), (Local / "copy").string()});
  ASSERT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(Snapshot(Local / "copy"), Snapshot(Local / "original"));
  // Runs without -q because CopiedNothing needs the summary line.
  r = tooltest::RunTool({"mirror", "--cacert", server.CaFile(), Url(server, folder, "ftpes://"),
                         (Local / "copy").string()});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(CopiedNothing(r)) << r.Err;
  std::error_code ignored;
  // The fixture clears the local side alone, so the folder on the server has to be removed here.
  fs::remove_all(fs::path(server.Root()) / folder, ignored);
}

}  // namespace
