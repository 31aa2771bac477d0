// ListDirectory against the scripted server: which lines become records, in
// which order, and what a failed LIST leaves behind.
#include <gtest/gtest.h>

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
  // Of the seven lines three give records. The total line, the empty line and the lone x are
  // skipped, and the last one is well formed but has no CR LF before the data connection closes,
  // so it is dropped too.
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
  EXPECT_EQ(Names(list), (std::vector<std::string>{"zeta.txt", "alpha", "My Holiday Photos.zip"}));
  for (const auto& status : list) EXPECT_EQ(status->Path, "/pub/dir");
  // Stops here on a wrong count, because the next two lines index up to element 2. The link count
  // 3 is the second column of the zip file's line; TryCwd comes with alpha, whose line starts with
  // d.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]->LinkCount, 3);
  EXPECT_TRUE(list[1]->TryCwd);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(ListDirectoryTest, EmptyPathSendsBareListAndLfOnlyLinesGiveNoRecord) {
  ListOpened("LIST")
      .DataSend("-rw-r--r-- 1 a b 6 Jan 02 2020 a.txt\n-rw-r--r-- 1 a b 6 Jan 02 2020 b\n")
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  // Starts with a record so that a successful listing with no usable line is seen to empty the
  // list, where a failed one would keep it.
  TFileStatusList list = ListOf({"earlier"});
  EXPECT_TRUE(client->ListDirectory("", list, true));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(server.Finish()) << server.Report();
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
  // A complete, valid line: if records were stored before the final reply is known, new.txt would
  // show up in the aborted case. The script lambda captures it by reference, so it must outlive
  // the cases.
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
      {"EPSV refused", [](auto& s) { s.Expect("EPSV").Reply("425 Not now"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ftptest::ScriptedServer server;
    server.Greet();
    c.Script(server);
    auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
    // Connects without Login, so no script needs logon lines. The greeting then has to be read by
    // hand, or ListDirectory would take the 220 for the answer to its first command.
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
