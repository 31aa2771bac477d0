// Every failure the tool can meet: its exit status and its one message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "ToolFixture.h"
#include "support/ClosedPort.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Pattern;
using tooltest::WriteFile;

struct FailureCase {
  const char* name;
  // "{url}" stands for the test's server folder URL (ending in "/"),
  // "{anon}" for the same without a user, "{local}" for the local folder,
  // "{dead}" for a port nothing listens on, "{remote}" for the server
  // folder's path.
  std::vector<std::string> args;
  int status;
  std::string message;
  bool as_nobody = false;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ToolFailures : public tooltest::ToolServerTest,
                     public testing::WithParamInterface<FailureCase> {
 protected:
  void SetUp() override {
    ToolServerTest::SetUp();
    WriteFile(OnServer("file.txt"), Pattern(100));
    WriteFile(OnServer("long.bin"), Pattern(5000));
    WriteFile(OnServer("folder/inner.txt"), "x");
    WriteFile(OnLocal("small.bin"), Pattern(1000));
    WriteFile(OnLocal("file.txt"), Pattern(300));
    fs::create_directory(OnLocal("ro"));
    chmod(OnLocal("ro").string().c_str(), 0555);
  }

  std::string Expand(std::string text, std::uint16_t dead) const {
    const std::string anon_url = "ftp://" + std::string(Server->Host()) + ":" +
                                 std::to_string(Server->Port()) + Remote + "/";
    const std::vector<std::pair<std::string, std::string>> marks{
        {"{url}", Url("")},   {"{anon}", anon_url},
        {"{local}", Local},   {"{dead}", std::to_string(dead)},
        {"{remote}", Remote}, {"{server}", ServerText()}};
    for (const auto& [mark, value] : marks) {
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
        text.replace(at, mark.size(), value);
      }
    }
    return text;
  }
};

TEST_P(ToolFailures, EndWithTheirStatusAndOneMessage) {
  const FailureCase& c = GetParam();
  if (std::string(c.name) == "GetLocalNotWritable")
    TOOLTEST_SKIP_ON_WINDOWS(
        "a Windows folder's read-only attribute does not stop files being made in it");
  const std::uint16_t dead = ftptest::ClosedPort();
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(Expand(a, dead));
  tooltest::ToolOptions options;
  options.AsNobody = c.as_nobody;
  auto r = Run(args, options);

  EXPECT_EQ(r.ExitStatus, c.status) << r.Err;
  const std::string want = "ftpbridge: " + Expand(c.message, dead);
  EXPECT_EQ(r.Err.substr(0, want.size()), want) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err.find("ftppass"), std::string::npos);
  EXPECT_EQ(r.Err.find("Wr0ng"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Tool, ToolFailures,
    testing::Values(
        FailureCase{"CannotConnect",
                    {"ls", "ftp://ftpuser:ftppass@127.0.0.1:{dead}/"},
                    3,
                    "cannot connect to 127.0.0.1:{dead}"},
        FailureCase{"CannotConnectToFirewall",
                    {"ls", "--firewall-type", "5", "--firewall", "127.0.0.1:{dead}", "{url}"},
                    3,
                    "cannot connect to the firewall 127.0.0.1:{dead}"},
        FailureCase{"LogonRefused",
                    {"ls", "ftp://ftpuser:Wr0ngPass@{server}/"},
                    4,
                    "logon refused by {server} for user ftpuser"},
        FailureCase{"GetNoSuchFile",
                    {"get", "{url}missing.bin"},
                    5,
                    "no such remote file: {remote}/missing.bin"},
        FailureCase{"GetNoSuchFolder",
                    {"get", "{url}nodir/x.bin"},
                    5,
                    "no such remote folder: {remote}/nodir"},
        FailureCase{"GetAFolder", {"get", "{url}folder"}, 5, "{remote}/folder is a folder"},
        FailureCase{"LsNoSuchEntry",
                    {"ls", "{url}missing"},
                    5,
                    "no such remote file or folder: {remote}/missing"},
        FailureCase{
            "LsNoSuchFolder", {"ls", "{url}nodir/x"}, 5, "no such remote folder: {remote}/nodir"},
        FailureCase{"RmNoSuchFile",
                    {"rm", "{url}missing.bin"},
                    5,
                    "no such remote file: {remote}/missing.bin"},
        FailureCase{"RmAFolder", {"rm", "{url}folder"}, 1, "{remote}/folder is a folder"},
        FailureCase{"RmdirAFile", {"rmdir", "{url}file.txt"}, 1, "{remote}/file.txt is a file"},
        FailureCase{"RmdirNotEmpty",
                    {"rmdir", "{url}folder"},
                    1,
                    "the server refused to remove {remote}/folder"},
        FailureCase{"RmdirNoSuchFolder",
                    {"rmdir", "{url}nodir"},
                    5,
                    "no such remote folder: {remote}/nodir"},
        FailureCase{"MkdirExists", {"mkdir", "{url}folder"}, 1, "{remote}/folder already exists"},
        FailureCase{"MkdirNoParent",
                    {"mkdir", "{url}nodir/new"},
                    5,
                    "no such remote folder: {remote}/nodir"},
        FailureCase{"MvNoSuchEntry",
                    {"mv", "{url}missing.bin", "x"},
                    5,
                    "no such remote file or folder: {remote}/missing.bin"},
        FailureCase{
            "MkdirRefused", {"mkdir", "{anon}new"}, 1, "the server refused to create {remote}/new"},
        FailureCase{"GetLocalFolderMissing",
                    {"get", "{url}file.txt", "{local}/nodir/f.txt"},
                    6,
                    "no such local folder: {local}/nodir"},
        FailureCase{"GetLocalNotWritable",
                    {"get", "{url}file.txt", "{local}/ro/f.txt"},
                    6,
                    "cannot create {local}/ro/f.txt: Permission denied",
                    true},
        FailureCase{"GetLocalLonger",
                    {"get", "--continue", "{url}file.txt", "{local}/file.txt"},
                    6,
                    "{local}/file.txt is longer than {remote}/file.txt"},
        FailureCase{"PutLocalMissing",
                    {"put", "{local}/none.bin", "{url}"},
                    6,
                    "cannot read {local}/none.bin: No such file or directory"},
        FailureCase{"PutLocalFolder", {"put", "{local}/ro", "{url}"}, 6, "{local}/ro is a folder"},
        FailureCase{"PutNoSuchRemoteFolder",
                    {"put", "{local}/small.bin", "{url}nodir/"},
                    5,
                    "no such remote folder: {remote}/nodir"},
        FailureCase{"PutRemoteLonger",
                    {"put", "-c", "{local}/small.bin", "{url}long.bin"},
                    1,
                    "{remote}/long.bin is longer than {local}/small.bin"},
        // Anonymous may read but not write: the transfer itself fails.
        FailureCase{"PutTransferFails",
                    {"put", "{local}/small.bin", "{anon}"},
                    1,
                    "upload of {local}/small.bin to {remote}/small.bin failed: 550 "}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
