// The tool's commands against a real server (pyftpdlib), and its firewall
// logons against the scripted server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "ToolFixture.h"
#include "support/ScriptedServer.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Pattern;
using tooltest::ReadFile;
using tooltest::ToolOptions;
using tooltest::WriteFile;

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.insert(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class ToolOnServer : public tooltest::ToolServerTest {};

TEST_F(ToolOnServer, LsAlignsNamesAndSizes) {
  WriteFile(OnServer("plain.txt"), "hello\n");
  WriteFile(OnServer("a b \xC3\xBC.bin"), Pattern(123456));
  fs::create_directory(OnServer("sub"));

  auto r = Run({"ls", Url("")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  // Names padded by their columns (the two-byte letter is one column).
  EXPECT_EQ(Lines(r.Out), (std::set<std::string>{"a b \xC3\xBC.bin  123456", "plain.txt       6",
                                                 "sub         <DIR>"}))
      << r.Out;

  r = Run({"ls", Url("plain.txt")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(r.Out, "plain.txt  6\n");
}

TEST_F(ToolOnServer, LsJsonGivesOneObjectPerLine) {
  WriteFile(OnServer("plain.txt"), "hello\n");
  fs::create_directory(OnServer("sub"));
  auto r = Run({"ls", "--json", Url("")});
  ASSERT_EQ(r.ExitStatus, 0) << r.Err;
  std::map<std::string, nlohmann::json> rows;
  for (const std::string& line : Lines(r.Out)) {
    auto row = nlohmann::json::parse(line);
    rows[row.at("name").get<std::string>()] = row;
  }
  ASSERT_EQ(rows.size(), 2u) << r.Out;
  EXPECT_EQ(rows["plain.txt"]["type"], "file");
  EXPECT_EQ(rows["plain.txt"]["size"], 6);
  EXPECT_EQ(rows["sub"]["type"], "dir");
  EXPECT_TRUE(rows["sub"]["size"].is_null());
}

TEST_F(ToolOnServer, GetDownloadsByteForByteWhereverLocalPoints) {
  const std::string data = Pattern(3'000'000);
  WriteFile(OnServer("data.bin"), data);
  fs::create_directory(OnLocal("folder"));
  struct Case {
    std::vector<std::string> local_args;
    const char* lands_at;
  };
  for (const Case& c :
       {Case{{}, "data.bin"}, Case{{"copy.bin"}, "copy.bin"}, Case{{"folder"}, "folder/data.bin"},
        Case{{OnLocal("folder/abs.bin").string()}, "folder/abs.bin"}}) {
    std::vector<std::string> args{"get", "--buffer-size", "64K", Url("data.bin")};
    args.insert(args.end(), c.local_args.begin(), c.local_args.end());
    auto r = Run(args);
    EXPECT_EQ(r.ExitStatus, 0) << c.lands_at << ": " << r.Err;
    // Not a terminal: no progress bar and nothing else.
    EXPECT_EQ(r.Err, "") << c.lands_at;
    EXPECT_TRUE(ReadFile(OnLocal(c.lands_at)) == data) << c.lands_at;
  }
}

TEST_F(ToolOnServer, GetResumesAPartialFileAndSaysFromWhere) {
  const std::string data = Pattern(3'000'000);
  WriteFile(OnServer("data.bin"), data);
  WriteFile(OnLocal("data.bin"), data.substr(0, 1'000'000));

  auto r = Run({"get", "--continue", Url("data.bin")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_NE(r.Err.find("resuming data.bin from byte 1000000"), std::string::npos) << r.Err;
  EXPECT_TRUE(ReadFile(OnLocal("data.bin")) == data);

  r = Run({"get", "-c", Url("data.bin")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_NE(r.Err.find("already complete"), std::string::npos) << r.Err;
  EXPECT_TRUE(ReadFile(OnLocal("data.bin")) == data);

  r = Run({"get", "-c", "--quiet", Url("data.bin")});
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Err, "");
}

TEST_F(ToolOnServer, PutUploadsAndResumesAShorterRemoteFile) {
  const std::string data = Pattern(2'500'000);
  WriteFile(OnLocal("up.bin"), data);

  // A URL ending in "/" keeps the local name.
  auto r = Run({"put", "up.bin", Url("")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(ReadFile(OnServer("up.bin")) == data);

  fs::resize_file(OnServer("up.bin"), 800'000);
  r = Run({"put", "--continue", OnLocal("up.bin").string(), Url("up.bin")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_NE(r.Err.find("resuming " + Remote + "/up.bin from byte 800000"), std::string::npos)
      << r.Err;
  EXPECT_TRUE(ReadFile(OnServer("up.bin")) == data);

  // A folder as the target: the file goes into it.
  fs::create_directory(OnServer("into"));
  r = Run({"put", "up.bin", Url("into")});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(ReadFile(OnServer("into/up.bin")) == data);
}

TEST_F(ToolOnServer, FolderAndFileCommandsChangeTheServer) {
  WriteFile(OnServer("old name.txt"), "x");
  struct Step {
    std::vector<std::string> args;
    std::function<bool()> holds;
  };
  const std::vector<Step> steps{
      {{"mkdir", Url("new%20folder")}, [&] { return fs::is_directory(OnServer("new folder")); }},
      {{"mv", Url("old%20name.txt"), "renamed.txt"},
       [&] {
         return fs::exists(OnServer("renamed.txt")) && !fs::exists(OnServer("old name.txt"));
       }},
      // A new name from the root moves the file into another folder.
      {{"mv", Url("renamed.txt"), Remote + "/new folder/moved.txt"},
       [&] { return fs::exists(OnServer("new folder/moved.txt")); }},
      {{"rm", Url("new%20folder/moved.txt")},
       [&] { return !fs::exists(OnServer("new folder/moved.txt")); }},
      {{"rmdir", Url("new%20folder")}, [&] { return !fs::exists(OnServer("new folder")); }},
  };
  for (const Step& step : steps) {
    auto r = Run(step.args);
    EXPECT_EQ(r.ExitStatus, 0) << step.args[0] << ": " << r.Err;
    EXPECT_EQ(r.Err, "") << step.args[0];
    EXPECT_TRUE(step.holds()) << step.args[0];
  }
}

TEST_F(ToolOnServer, PasswordsComeFromEachSourceInTurn) {
  const std::string netrc_path = OnLocal("home/.netrc").string();
  struct Case {
    const char* name;
    std::string userinfo;
    std::optional<std::string> env_password;
    std::optional<std::string> netrc;
    bool netrc_by_variable;
    int status;
  };
  const std::string right = "machine 127.0.0.1 login ftpuser password ftppass\n";
  const std::string wrong = "machine 127.0.0.1 login ftpuser password nope\n";
  for (const Case& c : {
           Case{"environment", "ftpuser@", "ftppass", std::nullopt, false, 0},
           Case{"netrc gives user and password", "", std::nullopt, right, false, 0},
           Case{"netrc default entry", "ftpuser@", std::nullopt,
                "machine elsewhere login x password y\ndefault login ftpuser password ftppass\n",
                false, 0},
           Case{"NETRC names the file", "", std::nullopt, right, true, 0},
           Case{"environment before netrc", "ftpuser@", "ftppass", wrong, false, 0},
           Case{"URL before environment", "ftpuser:ftppass@", "nope", std::nullopt, false, 0},
           Case{"wrong netrc password is tried", "", std::nullopt, wrong, false, 4},
           // No user anywhere: anonymous, which may read.
           Case{"anonymous", "", std::nullopt, std::nullopt, false, 0},
       }) {
    ToolOptions options;
    if (c.env_password) options.Environment["FTP_PASSWORD"] = *c.env_password;
    if (c.netrc) {
      WriteFile(netrc_path, *c.netrc);
      if (c.netrc_by_variable) {
        options.Environment["NETRC"] = netrc_path;
      } else {
        options.Environment["HOME"] = OnLocal("home").string();
      }
    }
    auto r = Run({"ls", Url("", c.userinfo)}, options);
    EXPECT_EQ(r.ExitStatus, c.status) << c.name << ": " << r.Err;
    EXPECT_EQ(r.Err.find("ftppass"), std::string::npos) << c.name;
    fs::remove(netrc_path);
  }
}

// "cat f | ftpbridge put - URL": standard input carries the file, so the
// password is asked for on the terminal, without echo.
TEST_F(ToolOnServer, PasswordIsAskedOnTheTerminalWhileStandardInputCarriesData) {
  TOOLTEST_SKIP_ON_WINDOWS("the Windows tool process has no terminal of its own");
  const std::string data = Pattern(50000);
  WriteFile(OnLocal("piped.bin"), data);
  ToolOptions options;
  options.WorkingFolder = Local;
  options.OwnTerminal = true;
  options.StdinPath = OnLocal("piped.bin").string();
  tooltest::ToolProcess tool({"put", "-", Url("x.bin", "ftpuser@")}, options);
  ASSERT_TRUE(tool.Started());
  EXPECT_TRUE(tool.Answer("Password for ftpuser@127.0.0.1: ", "ftppass\n")) << tool.TerminalShown();
  auto r = tool.Wait();
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_TRUE(ReadFile(OnServer("x.bin")) == data);
  EXPECT_EQ(r.Err.find("ftppass"), std::string::npos) << r.Err;

  // Without a terminal there is no one to ask.
  options.OwnTerminal = false;
  r = Run({"put", "-", Url("y.bin", "ftpuser@")}, options);
  EXPECT_EQ(r.ExitStatus, 2) << r.Err;
  EXPECT_NE(r.Err.find("no password for ftpuser@127.0.0.1"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(OnServer("y.bin")));
}

TEST_F(ToolOnServer, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
  TOOLTEST_SKIP_ON_WINDOWS("the Windows tool process has no pseudo-terminal for standard error");
  WriteFile(OnServer("data.bin"), Pattern(2'000'000));
  struct Case {
    bool terminal;
    bool quiet;
    bool bar;
  };
  for (const Case& c :
       {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    fs::remove(OnLocal("data.bin"));
    ToolOptions options;
    options.ErrOnTerminal = c.terminal;
    std::vector<std::string> args{"get", Url("data.bin")};
    if (c.quiet) args.push_back("--quiet");
    auto r = Run(args, options);
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    const bool shown = r.Err.find("100% [") != std::string::npos &&
                       r.Err.find("1.9 MiB / 1.9 MiB") != std::string::npos;
    EXPECT_EQ(shown, c.bar) << "terminal " << c.terminal << " quiet " << c.quiet << ":\n" << r.Err;
    if (!c.bar) {
      EXPECT_EQ(r.Err.find('%'), std::string::npos) << r.Err;
    }
  }
}

TEST_F(ToolOnServer, CtrlCStopsTheTransferAndKeepsWhatArrived) {
  TOOLTEST_SKIP_ON_WINDOWS("the Windows tool process runs without a console to send Ctrl-C to");
  // A sparse file: large on the server, cheap on disk; small blocks keep
  // the download from ending before the signal.
  const std::uintmax_t size = std::uintmax_t{8} << 30;
  WriteFile(OnServer("huge.bin"), "");
  fs::resize_file(OnServer("huge.bin"), size);

  // An existing file that is being overwritten is replaced by what arrived,
  // so that --continue goes on from there.
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "existing file" : "new file");
    const std::string old_bytes = existed ? "old" : "";
    if (existed) WriteFile(OnLocal("huge.bin"), old_bytes);
    ToolOptions in_local;
    in_local.WorkingFolder = Local;
    tooltest::ToolProcess tool({"get", "--buffer-size", "512", Url("huge.bin")}, in_local);
    ASSERT_TRUE(tool.Started());
    // Bytes have arrived once a file of the folder has grown.
    auto arrived = [&] {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(Local, ec)) {
        if (entry.file_size(ec) > old_bytes.size()) return true;
      }
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && !arrived()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    tool.Signal(SIGINT);
    auto r = tool.Wait();
    EXPECT_EQ(r.ExitStatus, 130) << r.Err;
    EXPECT_NE(r.Err.find("interrupted after "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("again with --continue"), std::string::npos) << r.Err;
    std::error_code ec;
    const auto kept = fs::file_size(OnLocal("huge.bin"), ec);
    EXPECT_GT(kept, old_bytes.size());
    EXPECT_LT(kept, size);
    EXPECT_EQ(std::distance(fs::directory_iterator(Local), fs::directory_iterator()), 1);
    fs::remove(OnLocal("huge.bin"));
  }
}

// The firewall options reach the logon as the scheme's commands.
TEST(ToolFirewall, LogsOnThroughTheChosenScheme) {
  struct Case {
    const char* type;
    std::vector<std::pair<std::string, std::string>> logon;  // line, reply
  };
  for (const Case& c : {
           Case{"1",
                {{"USER fw", "331 Firewall password"},
                 {"PASS fwsecret", "230 Firewall passed"},
                 {"SITE 127.0.0.2:2121", "331 Now the server user"},
                 {"USER ftpuser", "331 Password"},
                 {"PASS ftppass", "230 Logged on"}}},
           Case{"5", {{"USER ftpuser@127.0.0.2:2121", "331 Password"}, {"PASS ftppass", "230 In"}}},
       }) {
    ftptest::ScriptedServer server;
    server.Greet();
    for (const auto& [line, reply] : c.logon) server.Expect(line).Reply(reply);
    server.Expect("PWD").Reply("257 \"/\" is current");
    server.Expect("CWD /").Reply("250 ok");
    server.Expect("MKD /made").Reply("257 \"/made\" created");
    server.Expect("QUIT").Reply("221 Bye");

    ToolOptions options;
    options.Environment["FTP_FIREWALL_PASSWORD"] = "fwsecret";
    auto r = tooltest::RunTool({"mkdir", "--firewall-type", c.type, "--firewall",
                                "127.0.0.1:" + std::to_string(server.Port()), "--firewall-user",
                                "fw", "ftp://ftpuser:ftppass@127.0.0.2:2121/made"},
                               options);
    EXPECT_EQ(r.ExitStatus, 0) << "type " << c.type << ": " << r.Err;
    EXPECT_TRUE(server.Finish()) << "type " << c.type << ": " << server.Report();
  }
}

}  // namespace
