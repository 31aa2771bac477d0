// A server that streams a listing without end: it may neither hold the
// session for ever nor grow its memory without bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DataTestKit.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::ScriptedServer;

class EndlessListing : public ftptest::ScriptedSessionTest {};

// The server would confirm the listing with 226 after sending more than the
// limit: the cut listing must not be taken for the whole one, and the session
// still reads its own replies afterwards.
TEST_F(EndlessListing, IsAbandonedAtTheLimitAndLeavesTheListAlone) {
  const std::string line = std::string(70, 'z') + "\r\n";
  std::string listing;
  while (listing.size() <= nsFTP::CFTPClient::kMaxListingBytes + (1u << 20)) {
    listing += line;
  }
  server.ExpectPasv()
      .Expect("LIST")
      .Reply("150 Here comes the listing")
      .DataSend(listing)
      .DataClose()
      .Reply("226 Done")
      .Expect("NOOP")
      .Reply("200 OK");
  ASSERT_TRUE(Connect());

  nsFTP::TFileStatusList list;
  list.emplace_back(new nsFTP::CFTPFileStatus);
  list[0]->Name = "earlier";
  EXPECT_FALSE(client->ListDirectory("", list, true));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->Name, "earlier");
  EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"1097 Listing too long"}));
  EXPECT_EQ(NoopReply(), "200 OK");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

}  // namespace
