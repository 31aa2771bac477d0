// The tool's help and its answers to bad usage; no server is involved.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

using tooltest::RunTool;

// Columns of a UTF-8 line (groff draws some characters as multibyte).
std::size_t DisplayColumns(const std::string& line) {
  std::size_t columns = 0;
  for (unsigned char c : line) {
    if ((c & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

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

// The commands --help lists, and the options each command's --help lists:
// what the manual page and the completion must know.
std::vector<std::string> Commands() {
  auto r = RunTool({"--help"});
  std::vector<std::string> commands;
  std::istringstream lines(r.Out.substr(r.Out.find("Subcommands:")));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return commands;
}

std::vector<std::string> OptionsOf(const std::string& command) {
  auto r = command.empty() ? RunTool({"--help"}) : RunTool({command, "--help"});
  std::vector<std::string> options;
  std::istringstream lines(r.Out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("  -", 0) != 0) continue;
    const std::string names = line.substr(2, line.find(' ', 2) - 2);
    std::istringstream split(names);
    for (std::string name; std::getline(split, name, ',');) options.push_back(name);
  }
  return options;
}

// What a shell would run: the manual page as man shows it, on 80 columns.
std::string RenderedManPage(const std::string& roff) {
  char path[] = "/tmp/ftpbridge-man-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  const bool written = write(fd, roff.data(), roff.size()) == static_cast<ssize_t>(roff.size());
  close(fd);
  std::string out;
  const std::string command =
      std::string("groff -man -Tutf8 -P-cbou -rLL=80n ") + path + " 2>/dev/null";
  if (FILE* pipe = written ? popen(command.c_str(), "r") : nullptr) {
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) out += line;
    pclose(pipe);
  }
  unlink(path);
  return out;
}

TEST(ToolHelp, ManualPageIsWrittenAsOne) {
  auto r = RunTool({"--man-page"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind(".TH FTPBRIDGE 1", 0), 0u) << r.Out.substr(0, 200);
  std::size_t at = 0;
  for (const char* section :
       {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH COMMANDS", ".SH OPTIONS",
        ".SH EXIT STATUS", ".SH ENVIRONMENT", ".SH FILES", ".SH EXAMPLES"}) {
    at = r.Out.find(std::string(section) + "\n", at);
    EXPECT_NE(at, std::string::npos) << section << " missing or out of order";
    if (at == std::string::npos) at = 0;
  }
  // No help line may be read as a roff request, and no source line is wider
  // than a terminal.
  EXPECT_EQ(r.Out.find("\n'"), std::string::npos);
  std::istringstream source(r.Out);
  for (std::string line; std::getline(source, line);) EXPECT_LE(line.size(), 80u) << line;

  const std::string shown = RenderedManPage(r.Out);
  if (shown.empty()) GTEST_SKIP() << "groff is not installed: the page was not rendered";
  std::istringstream rendered(shown);
  for (std::string line; std::getline(rendered, line);) {
    EXPECT_LE(DisplayColumns(line), 80u) << line;
  }
  // Each command has its section, naming every option its --help names. A
  // section runs to the next line indented by less than four blanks.
  std::vector<std::string> lines;
  std::istringstream split(shown);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  for (const std::string& command : Commands()) {
    const auto heading = std::find(lines.begin(), lines.end(), "   " + command);
    ASSERT_NE(heading, lines.end()) << command << " has no section";
    std::string section;
    for (auto line = heading + 1;
         line != lines.end() && (line->empty() || line->rfind("    ", 0) == 0); ++line) {
      section += *line + "\n";
    }
    for (const std::string& option : OptionsOf(command)) {
      EXPECT_NE(section.find(option), std::string::npos) << command << " " << option;
    }
  }
  for (const char* word : {"--version", "FTP_PASSWORD", "FTP_FIREWALL_PASSWORD", "NETRC",
                           "~/.netrc", "130", "six time-outs"}) {
    EXPECT_NE(shown.find(word), std::string::npos) << word;
  }
}

std::string Completions(const std::string& words) {
  char path[] = "/tmp/ftpbridge-completion-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  const std::string script = std::string("source ") + FTPBRIDGE_SOURCE_DIR +
                             "/tools/ftpbridge.bash-completion\nCOMP_WORDS=(" + words +
                             ")\nCOMP_CWORD=$((${#COMP_WORDS[@]}-1))\n_ftpbridge\n"
                             "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  const bool written =
      write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
  close(fd);
  std::string out;
  if (FILE* pipe = written ? popen((std::string("bash ") + path).c_str(), "r") : nullptr) {
    char line[256];
    while (fgets(line, sizeof line, pipe) != nullptr) out += line;
    pclose(pipe);
  }
  unlink(path);
  return out;
}

// The completion script offers every command, and every option that each
// command's --help names.
TEST(ToolHelp, BashCompletionKnowsEveryCommandAndOption) {
  TOOLTEST_SKIP_ON_WINDOWS("bash completion comes with the POSIX install only");
  const std::vector<std::string> commands = Commands();
  ASSERT_FALSE(commands.empty());
  const std::string first = Completions("ftpbridge ''");
  for (const std::string& command : commands) {
    EXPECT_NE(first.find(command + "\n"), std::string::npos) << command << " in:\n" << first;
  }
  for (const std::string& option : OptionsOf("")) {
    EXPECT_NE(first.find(option + "\n"), std::string::npos) << option << " in:\n" << first;
  }
  for (const std::string& command : commands) {
    const std::string offered = Completions("ftpbridge " + command + " -");
    for (const std::string& option : OptionsOf(command)) {
      EXPECT_NE(offered.find(option + "\n"), std::string::npos)
          << command << " " << option << " in:\n"
          << offered;
    }
  }
  EXPECT_NE(Completions("ftpbridge ls --firewall-type ''").find("8\n"), std::string::npos);
  EXPECT_NE(Completions("ftpbridge g").find("get\n"), std::string::npos);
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
              "--parallel", "--verify", "--no-times", "standard output", "USER user@server"}},
        Case{"put",
             {"LOCAL", "--quiet", "--buffer-size", "--continue", "--recursive", "--retry",
              "--parallel", "--verify", "--no-times", "standard input"}},
        Case{"mkdir", {"--parents"}}, Case{"rmdir", {}}, Case{"rm", {}}, Case{"mv", {"NEWNAME"}},
        Case{"mirror",
             {"SOURCE", "TARGET", "LOCALDIR", "--reverse", "--delete", "--dry-run", "--exclude",
              "--parallel", "--quiet", "--buffer-size", "--verify", "--no-times"}},
        Case{"hash", {"--algorithm", "SHA-512", "CRC32", "sha256sum"}}}) {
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
#ifdef _WIN32
  if (std::string(c.name).find("Password") != std::string::npos) {
    GTEST_SKIP() << "under Wine a console is always there for the password prompt, which then "
                    "waits for an answer";
  }
#endif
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
        Misuse{"TwoGapsInIpv6", {"ls", "ftp://u:p@[::1::]/"}, "bad URL: bad IPv6 address"},
        Misuse{
            "NineIpv6Groups", {"get", "ftp://[1:2:3:4:5:6:7:8:9]/f"}, "bad URL: bad IPv6 address"},
        Misuse{"UrlWhereTheCommandGoes",
               {"ftp://u:sesame1@127.0.0.1:1/"},
               "a URL came first: the command goes before it"},
        Misuse{"GetOfAFolder", {"get", "ftp://127.0.0.1:1/folder/"}, "names a folder"},
        Misuse{"MvWithoutNewName", {"mv", "ftp://127.0.0.1:1/a"}, "NEWNAME is required"},
        Misuse{
            "ParallelOutOfRange", {"get", "--parallel", "65", "ftp://127.0.0.1:1/a"}, "--parallel"},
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
        Misuse{"HashUnknownAlgorithm",
               {"hash", "--algorithm", "SHA-3", "ftp://127.0.0.1:1/a"},
               "unknown --algorithm SHA-3"},
        Misuse{"HashOfAFolder", {"hash", "ftp://127.0.0.1:1/folder/"}, "names a folder"},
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
           // A URL in the command's place, however odd its password.
           std::vector<std::string>{"ftp://u:sesame1@127.0.0.1/"},
           std::vector<std::string>{"ftp://u:ses/ame1@127.0.0.1/", "x"},
           std::vector<std::string>{"ftp://u:sesame1 x@127.0.0.1/"},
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
