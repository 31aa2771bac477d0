// Names that begin with two number words read two ways in a UNIX-style
// listing; the server's own NLST settles which name is real, and only
// listings holding such a line pay for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "borrowed_handle.h"
#include "ftp/FTPClient.h"
#include "ftpbridge.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::ScriptedServer;

// Checks how a name such as "01 02 track.mp3" is settled, since the same line can also be read
// with the two numbers as columns and "track.mp3" as the name. Each test queues LIST replies, with
// an NLST reply wherever the library is expected to ask for one, then compares the names that come
// back. An NLST that was not queued, or one that was queued and never sent, breaks the script, so
// the order and number of Serve calls are part of what is tested.
std::string Line(const std::string& tail) {
  return "-rw-r--r-- 1 ftp ftp 6 Jan 02 2020 " + tail + "\r\n";
}

class ListingReadings : public ::testing::Test {
 protected:
  void SetUp() override { server.Logon(); }
  void TearDown() override { session->CloseControlConnection(); }
  ftpbridge_handle Handle() { return Borrowed; }
  bool LogOn() { return login(Handle(), ScriptedServer::Host(), server.Port(), "anonymous", ""); }

  void Serve(const std::string& command, const std::string& data) {
    server.ExpectPasv()
        .Expect(command)
        .Reply("150 Here")
        .DataSend(data, 7)
        .DataClose()
        .Reply("226 Done");
  }
  // The export returns the count of all entries, which can exceed the capacity, so the loop stops
  // at the smaller of the two. The capacity must not exceed the 16 rows allocated here.
  std::vector<std::string> Names(std::int32_t capacity = 16) {
    std::vector<FileListEntry> rows(16);
    const std::int32_t n = getFtpFileListN(Handle(), "music", rows.data(), capacity);
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < std::min(n, capacity); ++i) names.emplace_back(rows[i].Name);
    return names;
  }

  ScriptedServer server;
  std::unique_ptr<nsFTP::CFTPClient> session = ftptest::MakeTestSession(std::chrono::seconds(2));
  libtest::BorrowedHandle Borrowed{*session};
};

TEST_F(ListingReadings, TheNameTheServerListsIsTaken) {
  const std::string listing =
      Line("01 02 track.mp3") + Line("2024 01 report.txt") + Line("1 2 3.txt") + Line("plain.txt");
  // The listing is the same in all cases; only the NLST answer changes. The first case also shows
  // that a "music/" prefix is ignored in matching. In the last, both "3.txt" and "1 2 3.txt" are
  // listed and the shorter reading wins, while plain.txt keeps its name though NLST omits it.
  const struct {
    const char* What;
    std::string NameList;
    std::vector<std::string> Names;
  } cases[] = {
      {"names with number words",
       "music/01 02 track.mp3\r\nmusic/2024 01 report.txt\r\nmusic/1 2 3.txt\r\nplain.txt\r\n",
       {"01 02 track.mp3", "2024 01 report.txt", "1 2 3.txt", "plain.txt"}},
      {"the ten-column form (and bare names)",
       "track.mp3\r\nreport.txt\r\n3.txt\r\nplain.txt\r\n",
       {"track.mp3", "report.txt", "3.txt", "plain.txt"}},
      {"each its own way, one listed both ways",
       "01 02 track.mp3\r\nreport.txt\r\n3.txt\r\n1 2 3.txt\r\n",
       {"01 02 track.mp3", "report.txt", "3.txt", "plain.txt"}},
  };
  for (const auto& c : cases) {
    Serve("LIST music", listing);
    Serve("NLST music", c.NameList);
  }
  ASSERT_TRUE(LogOn());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Names(), c.Names);
  }
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(ListingReadings, OnlyAListingWithSuchAKeptLineSendsNlst) {
  // Plain names: no NLST. The two-way line beyond the rows asked for: no NLST.
  Serve("LIST music", Line("a b c.txt") + Line("1 x.txt"));
  // Asked for with a capacity of 1 below, so the two-way line is counted but gets no row.
  Serve("LIST music", Line("kept.txt") + Line("01 02 track.mp3"));
  // NLST refused: the first reading stays, and the listing still succeeds.
  Serve("LIST music", Line("01 02 track.mp3"));
  server.ExpectPasv().Expect("NLST music").Reply("550 No files found");
  // A NOOP answered properly after the refused NLST shows that commands and replies are still in
  // step.
  server.Expect("NOOP").Reply("200 OK");
  ASSERT_TRUE(LogOn());
  EXPECT_EQ(Names(), (std::vector<std::string>{"a b c.txt", "1 x.txt"}));
  EXPECT_EQ(Names(1), (std::vector<std::string>{"kept.txt"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"track.mp3"}));
  EXPECT_TRUE(Noop(Handle()));
  EXPECT_TRUE(server.Finish()) << server.Report();
}

}  // namespace
