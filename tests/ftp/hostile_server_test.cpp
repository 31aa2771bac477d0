// A server that streams without end: neither a reply nor a listing may hold
// the session for ever or grow its memory without bound.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/DataTestKit.h"
#include "support/RecordingObserver.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::RecordingObserver;
using ftptest::ScriptedServer;

struct NulFloodCase {
  const char* Name;
  std::string Opening;  // sent first, then NUL bytes up to 2 MiB
};

void PrintTo(const NulFloodCase& c, std::ostream* os) { *os << c.Name; }

class NulFloodedReply : public ::testing::TestWithParam<NulFloodCase> {};

// NUL bytes are dropped from a line, but they still count towards its
// length: otherwise a server streaming them keeps the reader receiving.
TEST_P(NulFloodedReply, IsRefusedAndDropsTheConnection) {
  const NulFloodCase& c = GetParam();
  ScriptedServer server;
  server.Raw(c.Opening).Flood(std::string(1, '\0'), 2u << 20).ExpectClose();
  auto session = ftptest::MakeTestSession(2);
  RecordingObserver observer;
  session->Observers().Attach(&observer);
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));

  nsFTP::CServerReply reply;
  EXPECT_FALSE(session->ReadReply(reply));
  EXPECT_FALSE(session->IsConnected());
  auto errors = observer.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Message, "Reply too long");
  EXPECT_EQ(errors[0].Line, 1263);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, NulFloodedReply,
    ::testing::Values(NulFloodCase{"InTheFirstLine", "250 Ready"},
                      NulFloodCase{"InAMultiLineReply", "250-Start\r\n250-more"}),
    [](const auto& info) { return std::string(info.param.Name); });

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
