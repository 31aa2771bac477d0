// A server that streams a listing without end: it may neither hold the
// session for ever nor grow its memory without bound.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/DataTestKit.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::ScriptedServer;

class EndlessListing : public ftptest::ScriptedSessionTest {};

// Counts entries and keeps the first and the last name.
class CountingSink : public nsFTP::IListingSink {
 public:
  bool Accept(const nsFTP::CFTPFileStatus& status) override {
    if (Count++ == 0) First = status.Name;
    Last = status.Name;
    return false;
  }
  void Rename(std::size_t, const std::string&) override {}
  std::size_t Count = 0;
  std::string First, Last;
};

// The server would confirm the listing with 226 after sending more than the
// limit: the entries before the limit are given, none after it, and the
// session still reads its own replies afterwards.
TEST_F(EndlessListing, IsCutAtTheLimitKeepingTheEntriesBeforeIt) {
  const std::string head = "-rw-r--r-- 1 a b 6 Jan 02 2020 ";
  const std::size_t size = nsFTP::CFTPClient::kMaxListingBytes + (1u << 20);
  std::string listing;
  listing.reserve(size + 70);
  std::string line = head + std::string(70 - head.size() - 2, 'z') + "\r\n";
  for (std::size_t line_number = 0; listing.size() <= size; ++line_number) {
    const std::string number = std::to_string(line_number);
    line.replace(68 - number.size(), number.size(), number);
    listing += line;
  }
  server.ExpectPasv()
      .Expect("LIST")
      .Reply("150 Here comes the listing")
      .DataSend(std::move(listing))
      .DataClose()
      .Reply("226 Done")
      .Expect("NOOP")
      .Reply("200 OK");
  ASSERT_TRUE(Connect());

  CountingSink sink;
  EXPECT_TRUE(client->ListDirectory("", sink, true));
  // Every line is 70 bytes: those wholly within the limit count.
  const std::size_t whole_lines = nsFTP::CFTPClient::kMaxListingBytes / 70;
  EXPECT_EQ(sink.Count, whole_lines);
  EXPECT_EQ(sink.First, std::string(70 - head.size() - 3, 'z') + "0");
  EXPECT_EQ(sink.Last.substr(sink.Last.find_first_not_of('z')), std::to_string(whole_lines - 1));
  EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"1097 Listing too long"}));
  EXPECT_EQ(NoopReply(), "200 OK");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

}  // namespace
