// ListDirectory against the scripted server: which lines become records, in
// which order, and what a failed LIST leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/DataTestKit.h"

namespace {

using nsFTP::CFTPFileStatus;
using nsFTP::TFileStatusList;

std::vector<std::string> Names(const TFileStatusList& list) {
  std::vector<std::string> names;
  for (const auto& status : list) names.push_back(status->Name);
  return names;
}

// Starts a list from names alone. Each new record is handed to the list's element at once; nothing
// here deletes it.
TFileStatusList ListOf(const std::vector<std::string>& names) {
  TFileStatusList list;
  for (const std::string& name : names) {
    auto* status = new CFTPFileStatus;
    status->Name = name;
    list.emplace_back(status);
  }
  return list;
}

class ListDirectoryTest : public ftptest::ScriptedSessionTest {
 protected:
  // PASV, the LIST line and its 150; the listing is then up to the caller.
  ftptest::ScriptedServer& ListOpened(const std::string& command_line) {
    return server.ExpectPasv().Expect(command_line).Reply("150 Here comes the listing");
  }
};

TEST_F(ListDirectoryTest, KeepsUnderstoodLinesInServerOrderWithThePath) {
  const std::string listing =
      "-rw-r--r--   1 ftpuser  ftpuser         6 Jan 02  2020 zeta.txt\r\n"
      "total 12\r\n"
      "\r\n"
      "drwxr-xr-x   2 ftpuser  ftpuser      4096 Dec 22 16:08 alpha\r\n"
      "x\r\n"
      "-rw-r--r--   3 ftpuser  ftpuser        11 Dec 22 16:08 My Holiday Photos.zip\r\n"
      "-rw-r--r--   1 ftpuser  ftpuser         6 Jan 02  2020 unterminated.txt";
  // Small pieces: lines and their CR LF arrive split over several blocks.
  ListOpened("LIST /pub/dir").DataSend(listing, 5).DataClose().Reply("226 Done");
  ASSERT_TRUE(Connect());
  TFileStatusList list;
  ASSERT_TRUE(client->ListDirectory("/pub/dir", list, true));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"zeta.txt", "alpha", "My Holiday Photos.zip",
                                                   "unterminated.txt"}));
  for (const auto& status : list) EXPECT_EQ(status->Path, "/pub/dir");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[2]->LinkCount, 3);
  EXPECT_TRUE(list[1]->TryCwd);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(ListDirectoryTest, EmptyPathSendsBareList) {
  ListOpened("LIST")
      .DataSend("-rw-r--r-- 1 a b 6 Jan 02 2020 a.txt\r\n")
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  TFileStatusList list = ListOf({"earlier"});
  EXPECT_TRUE(client->ListDirectory("", list, true));
  EXPECT_EQ(Names(list), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// Keeps every entry's name, as a host's listing would.
class NameSink : public nsFTP::IListingSink {
 public:
  bool Accept(const CFTPFileStatus& status) override {
    Names.push_back(status.Name);
    return true;
  }
  void Rename(std::size_t index, const std::string& name) override { Names.at(index) = name; }
  std::vector<std::string> Names;
};

// Every listing command reads its lines the same way: a line ends at LF
// with or without a CR before it, and the last line counts without its
// line end when the data connection ended normally; a listing whose data
// connection was broken off drops its unended tail.
TEST_F(ListDirectoryTest, LinesEndAtLfAndTheLastOneNeedsNoLineEnd) {
  struct Form {
    const char* What;
    const char* Separator;
    const char* Tail;  // after the last line
  };
  const Form forms[] = {{"LF only", "\n", "\n"},
                        {"CR LF", "\r\n", "\r\n"},
                        {"LF only, last line unended", "\n", ""},
                        {"CR LF, last line unended", "\r\n", ""},
                        {"mixed, last line cut after its CR", "\n", "\r"}};
  const auto join = [](const std::vector<std::string>& lines, const Form& f) {
    std::string data;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      data += lines[i];
      data += i + 1 < lines.size() ? f.Separator : f.Tail;
    }
    return data;
  };
  const std::vector<std::string> unix_lines = {"-rw-r--r-- 1 a b 6 Jan 02 2020 a.txt",
                                               "drwxr-xr-x 2 a b 512 Jan 02 2020 sub",
                                               "-rw-r--r-- 1 a b 6 Jan 02 2020 0 9 c.txt"};
  const std::vector<std::string> machine_lines = {"type=cdir; .", "type=file;size=6; a.txt",
                                                  "type=dir; sub", "type=file;size=1; c d"};
  // The third LIST line reads two ways; NLST, which names "0 9 c.txt",
  // settles it, so NLST's lines are read by the same rule.
  const std::vector<std::string> name_lines = {"a.txt", "sub", "0 9 c.txt"};
  for (const Form& f : forms) {
    ListOpened("LIST d").DataSend(join(unix_lines, f), 7).DataClose().Reply("226 Done");
    ListOpened("NLST d").DataSend(join(name_lines, f), 3).DataClose().Reply("226 Done");
    ListOpened("MLSD d").DataSend(join(machine_lines, f), 5).DataClose().Reply("226 Done");
    server.NextConnection().Greet();
  }
  for (const Form& f : forms) {
    SCOPED_TRACE(f.What);
    ASSERT_TRUE(Connect());
    TFileStatusList list;
    ASSERT_TRUE(client->ListDirectory("d", list, true));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a.txt", "sub", "0 9 c.txt"}));
    NameSink machine;
    ASSERT_TRUE(client->ListMachineDirectory("d", machine, true));
    EXPECT_EQ(machine.Names, (std::vector<std::string>{"a.txt", "sub", "c d"}));
    client->CloseControlConnection();
  }
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// Lines that name no entry give no row: the folder and its parent by name
// whatever their type fact, an empty name, a name holding a NUL.
TEST_F(ListDirectoryTest, MachineListingKeepsOnlyNamedEntries) {
  const std::string listing = std::string(
      "type=dir; .\r\n"
      "type=file;size=1; ..\r\n"
      "type=cdir; /d\r\n"
      "type=file;size=2; \r\n"
      "type=file;size=3; a\0b\r\n"
      "type=file;size=4; kept\r\n"
      "type=dir; ...\r\n",
      132);
  ListOpened("MLSD d").DataSend(listing).DataClose().Reply("226 Done");
  ASSERT_TRUE(Connect());
  NameSink machine;
  ASSERT_TRUE(client->ListMachineDirectory("d", machine, true));
  EXPECT_EQ(machine.Names, (std::vector<std::string>{"kept", "..."}));
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(ListDirectoryTest, ABrokenOffListingDropsItsUnendedTail) {
  ListOpened("MLSD d")
      .DataSend("type=file;size=6; a.txt\ntype=file;size=6; b.t")
      .DataReset()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  NameSink machine;
  client->ListMachineDirectory("d", machine, true);
  // The RST may also take "a.txt" with it; the cut line never counts.
  EXPECT_EQ(std::count(machine.Names.begin(), machine.Names.end(), "b.t"), 0);
  EXPECT_LE(machine.Names.size(), 1u);
}

// The last argument false selects PORT instead of passive mode. The line is not in the ls -l form:
// the name is what follows the tab.
TEST_F(ListDirectoryTest, ActiveModeListsToo) {
  server.ExpectPort()
      .Expect("LIST d")
      .Reply("150 Here")
      .DataSend("+r,s5,\tnotes.txt\r\n")
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  TFileStatusList list;
  ASSERT_TRUE(client->ListDirectory("d", list, false));
  EXPECT_EQ(Names(list), std::vector<std::string>{"notes.txt"});
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// However the exchange fails, the caller's list keeps what it held.
TEST(ListDirectory, FailedListLeavesTheListAsItWas) {
  const std::string line = "-rw-r--r-- 1 a b 6 Jan 02 2020 new.txt\r\n";
  const struct {
    const char* What;
    std::function<void(ftptest::ScriptedServer&)> Script;
  } cases[] = {
      {"LIST refused",
       [](auto& s) { s.ExpectPasv().Expect("LIST gone").Reply("550 No such directory"); }},
      {"transfer aborted after the data",
       [&](auto& s) {
         s.ExpectPasv()
             .Expect("LIST gone")
             .Reply("150 Here")
             .DataSend(line)
             .DataClose()
             .Reply("426 Connection closed; transfer aborted");
       }},
      {"EPSV and PASV refused",
       [](auto& s) { s.Expect("EPSV").Reply("425 Not now").Expect("PASV").Reply("425 Nor now"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ftptest::ScriptedServer server;
    server.Greet();
    c.Script(server);
    auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
    ASSERT_TRUE(session->OpenControlConnection(server.Host(), server.Port()));
    nsFTP::CServerReply greeting;
    ASSERT_TRUE(session->ReadReply(greeting));
    TFileStatusList list = ListOf({"one", "two"});
    EXPECT_FALSE(session->ListDirectory("gone", list, true));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(server.Finish()) << server.Report();
    session->CloseControlConnection();
  }
}

}  // namespace
