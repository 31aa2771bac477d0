// The tool's help and its answers to bad usage; no server is involved.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ToolProcess.h"

namespace {

using tooltest::RunTool;

TEST(ToolHelp, NamesEverySubcommandAndTheExitStatuses) {
  auto r = RunTool({"--help"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  for (const char* word : {"ls", "get", "put", "mkdir", "rmdir", "rm", "mv", "FTP_PASSWORD",
                           ".netrc", "Exit status", "130"}) {
    EXPECT_NE(r.Out.find(word), std::string::npos) << word << " missing from:\n" << r.Out;
  }
}

// The overview fits a screen; the detail is in each command's help.
TEST(ToolHelp, OverviewStaysShort) {
  auto r = RunTool({"--help"});
  EXPECT_LE(std::count(r.Out.begin(), r.Out.end(), '\n'), 40) << r.Out;
}

TEST(ToolHelp, ManualPageHoldsEveryCommandsHelp) {
  auto r = RunTool({"--man-page"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind(".TH FTPBRIDGE 1", 0), 0u) << r.Out.substr(0, 200);
  for (const char* word : {".SS ls", ".SS get", ".SS put", ".SS mkdir", ".SS mv", "--continue",
                           "--retry", "--parents", "FTP_PASSWORD", "Exit status"}) {
    EXPECT_NE(r.Out.find(word), std::string::npos) << word;
  }
  // No help line may be read as a roff request.
  EXPECT_EQ(r.Out.find("\n'"), std::string::npos);
}

// The completion script offers the commands, and each command's options.
TEST(ToolHelp, BashCompletionOffersCommandsAndOptions) {
  struct Case {
    const char* words;  // the command line so far; the last word is completed
    const char* offered;
  };
  for (const Case& c :
       {Case{"ftpbridge g", "get"}, Case{"ftpbridge get --re", "--retry"},
        Case{"ftpbridge mkdir -", "--parents"}, Case{"ftpbridge mi", "mirror"},
        Case{"ftpbridge mirror --d", "--dry-run"}, Case{"ftpbridge ls --firewall-type ''", "8"}}) {
    char path[] = "/tmp/ftpbridge-completion-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string script = std::string("source ") + FTPBRIDGE_SOURCE_DIR +
                               "/tools/ftpbridge.bash-completion\nCOMP_WORDS=(" + c.words +
                               ")\nCOMP_CWORD=$((${#COMP_WORDS[@]}-1))\n_ftpbridge\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fd);
    std::string out;
    if (FILE* pipe = popen((std::string("bash ") + path).c_str(), "r")) {
      char line[256];
      while (fgets(line, sizeof line, pipe) != nullptr) out += line;
      pclose(pipe);
    }
    unlink(path);
    EXPECT_NE(out.find(std::string(c.offered) + "\n"), std::string::npos) << c.words << ":\n"
                                                                          << out;
  }
}

TEST(ToolHelp, EachSubcommandDescribesItsOptions) {
  const std::vector<std::string> connection{
      "URL",       "--firewall-type", "--firewall ", "--firewall-user",
      "--timeout", "--verbose",       "--help"};
  struct Case {
    const char* command;
    std::vector<std::string> more;
  };
  for (const Case& c :
       {Case{"ls", {"--json", "--buffer-size"}},
        Case{"get",
             {"LOCAL", "--quiet", "--buffer-size", "--continue", "--recursive", "--retry",
              "standard output", "USER user@server"}},
        Case{"put",
             {"LOCAL", "--quiet", "--buffer-size", "--continue", "--recursive", "--retry",
              "standard input"}},
        Case{"mkdir", {"--parents"}}, Case{"rmdir", {}}, Case{"rm", {}}, Case{"mv", {"NEWNAME"}},
        Case{"mirror",
             {"SOURCE", "TARGET", "LOCALDIR", "--reverse", "--delete", "--dry-run", "--exclude",
              "--parallel", "--quiet", "--buffer-size"}}}) {
    auto r = RunTool({c.command, "--help"});
    EXPECT_EQ(r.ExitStatus, 0) << c.command << ": " << r.Err;
    std::vector<std::string> words = connection;
    words.insert(words.end(), c.more.begin(), c.more.end());
    for (const std::string& word : words) {
      EXPECT_NE(r.Out.find(word), std::string::npos)
          << c.command << " --help does not mention " << word << ":\n"
          << r.Out;
    }
    EXPECT_EQ(r.Out.find("--active"), std::string::npos) << c.command;
  }
}

struct Misuse {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

void PrintTo(const Misuse& c, std::ostream* os) { *os << c.name; }

class ToolMisuse : public testing::TestWithParam<Misuse> {};

// Every misuse ends with status 2 and exactly one line on stderr, before
// any connection is tried (the URLs name a port nothing listens on).
TEST_P(ToolMisuse, EndsWithStatusTwoAndOneLine) {
  const Misuse& c = GetParam();
  auto r = RunTool(c.args);
  EXPECT_EQ(r.ExitStatus, 2) << r.Err;
  EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.rfind("ftpbridge: ", 0), 0u) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  EXPECT_EQ(r.Out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Tool, ToolMisuse,
    testing::Values(
        Misuse{"NoCommand", {}, "subcommand"}, Misuse{"NoUrl", {"ls"}, "URL is required"},
        Misuse{"UnknownCommand", {"fetch", "ftp://127.0.0.1:1/"}, "unknown command 'fetch'"},
        Misuse{"NotFtp", {"ls", "http://127.0.0.1:1/"}, "bad URL: not an ftp:// URL"},
        Misuse{"BadPort", {"ls", "ftp://127.0.0.1:99999/"}, "bad URL: bad port"},
        Misuse{"UnclosedIpv6", {"ls", "ftp://[::1:1/"}, "bad URL: bad IPv6 address"},
        Misuse{"NotAnIpv6Address", {"ls", "ftp://[localhost]:1/"}, "bad URL: bad IPv6 address"},
        Misuse{"GetOfAFolder", {"get", "ftp://127.0.0.1:1/folder/"}, "names a folder"},
        Misuse{"MvWithoutNewName", {"mv", "ftp://127.0.0.1:1/a"}, "NEWNAME is required"},
        Misuse{"GetFromTwoServers",
               {"get", "ftp://127.0.0.1:1/a", "ftp://127.0.0.2:1/b"},
               "same server"},
        Misuse{"PutWithoutUrl", {"put", "a.txt"}, "needs a local file and a URL"},
        Misuse{"StandardInputWithOthers",
               {"put", "-", "/etc/hostname", "ftp://127.0.0.1:1/d/"},
               "standard input (-) goes alone"},
        Misuse{"MirrorParallelTooHigh",
               {"mirror", "--parallel", "65", "ftp://127.0.0.1:1/d", "d"},
               "--parallel"},
        Misuse{"MirrorLocalFirstWithoutR", {"mirror", "d", "ftp://127.0.0.1:1/d"}, "bad URL"},
        Misuse{"MirrorUrlFirstWithR", {"mirror", "-R", "ftp://127.0.0.1:1/d", "d"}, "bad URL"},
        Misuse{"MirrorWithoutTarget", {"mirror", "ftp://127.0.0.1:1/d"}, "TARGET is required"},
        Misuse{"TimeoutOutOfRange", {"ls", "--timeout", "0", "ftp://127.0.0.1:1/"}, "--timeout"},
        Misuse{"BufferTooSmall",
               {"get", "--buffer-size", "100", "ftp://127.0.0.1:1/a"},
               "--buffer-size"},
        Misuse{"BufferNotANumber",
               {"get", "--buffer-size", "lots", "ftp://127.0.0.1:1/a"},
               "--buffer-size"},
        Misuse{"FirewallTypeTooHigh",
               {"ls", "--firewall-type", "9", "ftp://127.0.0.1:1/"},
               "firewall-type"},
        Misuse{"FirewallWithoutHost",
               {"ls", "--firewall-type", "1", "ftp://127.0.0.1:1/"},
               "needs --firewall HOST"},
        Misuse{"FirewallWithoutUser",
               {"ls", "--firewall-type", "1", "--firewall", "127.0.0.1:1", "ftp://127.0.0.1:1/"},
               "needs --firewall-user"},
        Misuse{"FirewallWithoutType",
               {"ls", "--firewall", "127.0.0.1:1", "ftp://127.0.0.1:1/"},
               "need --firewall-type"},
        // No password anywhere, and no terminal to ask on.
        Misuse{"NoPassword",
               {"ls", "ftp://someone@127.0.0.1:1/"},
               "no password for someone@127.0.0.1"},
        Misuse{"NoFirewallPassword",
               {"ls", "--firewall-type", "1", "--firewall", "127.0.0.1:1", "--firewall-user", "fw",
                "ftp://127.0.0.1:1/"},
               "no firewall password"}),
    [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

TEST(ToolMisuse, NeverRepeatsAPassword) {
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"ls", "ftp://u:sesame1@127.0.0.1:99999/"},
           std::vector<std::string>{"ls", "ftp://u:sesame1@127.0.0.1/%zz"},
           // The argument parser repeats what it does not expect.
           std::vector<std::string>{"ls", "ftp://127.0.0.1:1/", "ftp://u:sesame1@127.0.0.1:1/"},
           std::vector<std::string>{"ls", "--firewall-type", "1", "--firewall",
                                    "fw:sesame1@127.0.0.1", "--firewall-user", "f",
                                    "ftp://127.0.0.1:1/"},
       }) {
    auto r = RunTool(args);
    EXPECT_EQ(r.ExitStatus, 2) << r.Err;
    EXPECT_EQ(r.Err.find("sesame1"), std::string::npos) << r.Err;
  }
}

}  // namespace
