// Reading replies on the control connection: single- and multi-line replies,
// replies that arrive in pieces, time-outs, a closing peer and replies that
// never end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RecordingObserver.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::RecordingObserver;
using ftptest::ScriptedServer;

// One reply as it arrives, in one or more pieces, and what the reader must make of it. Text has
// its lines joined by CR LF and no line end after the last; Code stays empty when the first three
// characters are no valid code.
struct ReplyCase {
  const char* Name;
  std::vector<std::string> Pieces;  // sent one by one, 200 ms apart
  std::string Text;
  std::string Code;  // empty: the code is not valid
};

class ReadReplyCases : public ::testing::TestWithParam<ReplyCase> {};

// The session is not logged on: the pieces are the first bytes on a new connection, so the reply
// under test is read directly after the open.
TEST_P(ReadReplyCases, GivesTheWholeReplyAndOneEvent) {
  const ReplyCase& c = GetParam();
  ScriptedServer server;
  server.Pieces(c.Pieces, 30);
  auto session = ftptest::MakeTestSession(std::chrono::seconds(2));
  RecordingObserver observer;
  session->Observers().Attach(&observer);
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));

  nsFTP::CServerReply reply;
  // The result tells only whether the code is valid. A reply with a bad code gives false, yet its
  // text is filled in, observers hear of it and the connection stays up, as the checks below
  // require in every case.
  EXPECT_EQ(session->ReadReply(reply), !c.Code.empty());
  EXPECT_EQ(reply.Text, c.Text);
  EXPECT_EQ(std::string(reply.Code), c.Code);
  auto replies = observer.Replies();
  // One event for the whole reply, however many lines it has and however many pieces it came in.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].Text, c.Text);
  EXPECT_TRUE(session->IsConnected());
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// In OtherCodeDoesNotEnd "220 Other" has the wrong code and "230-more" a hyphen, so only "230
// Done" ends the reply. A lone LF ends a line, but the joined text still gets CR LF. Of "b\r\r\n"
// just the last CR goes. The NUL case is 13 bytes long and splits its literal, since "\00" would
// be read as one escape. A first digit of 0 or 6 and a second digit of 6 make a code invalid.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadReplyCases,
    ::testing::Values(ReplyCase{"Single", {"220 Ready\r\n"}, "220 Ready", "220"},
                      ReplyCase{"MultiLine",
                                {"230-Welcome\r\nsome text\r\n230 Done\r\n"},
                                "230-Welcome\r\nsome text\r\n230 Done",
                                "230"},
                      ReplyCase{"OtherCodeDoesNotEnd",
                                {"230-Welcome\r\n220 Other\r\n230-more\r\n230 Done\r\n"},
                                "230-Welcome\r\n220 Other\r\n230-more\r\n230 Done",
                                "230"},
                      ReplyCase{"LineSplitWithPause", {"220 Rea", "dy\r\n"}, "220 Ready", "220"},
                      ReplyCase{"CrAndLfSplit", {"220 Ready\r", "\n"}, "220 Ready", "220"},
                      ReplyCase{"MultiLineInPieces",
                                {"230-Wel", "come\r\n23", "0 Do", "ne\r\n"},
                                "230-Welcome\r\n230 Done",
                                "230"},
                      ReplyCase{"NulDropsOnlyItself",
                                {std::string("22\0"
                                             "0 Re\0ady\r\n",
                                             13)},
                                "220 Ready",
                                "220"},
                      ReplyCase{"LfAloneEndsALine", {"220 Ready\n"}, "220 Ready", "220"},
                      ReplyCase{"LfAloneInAMultiLineReply",
                                {"230-Welcome\nsome text\r\n230 Done\n"},
                                "230-Welcome\r\nsome text\r\n230 Done",
                                "230"},
                      ReplyCase{"OnlyTheCrBeforeLfGoes", {"220 a\rb\r\r\n"}, "220 a\rb\r", "220"},
                      ReplyCase{"CodeWithBlankInside", {"25 ok\r\n"}, "25 ok", ""},
                      ReplyCase{"SignedCode", {"+25 ok\r\n"}, "+25 ok", ""},
                      ReplyCase{"LetterInCode", {"2x0 ok\r\n"}, "2x0 ok", ""},
                      ReplyCase{"FirstDigitZero", {"020 ok\r\n"}, "020 ok", ""},
                      ReplyCase{"CodeFieldTooShort", {"99 ok\r\n"}, "99 ok", ""},
                      ReplyCase{"FirstDigitInvalid", {"600 x\r\n"}, "600 x", ""},
                      ReplyCase{"SecondDigitInvalid", {"260 x\r\n"}, "260 x", ""},
                      ReplyCase{"ShorterThanACode", {"22\r\n"}, "22", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// A receive may bring more than one reply. What follows the first has to be kept for the next
// ReadReply, because the server will not send it again.
TEST(ReadReply, TwoRepliesInOneReceiveAreBothKept) {
  ScriptedServer server;
  // Nothing more comes: a second reply that was not kept would time out.
  server.Raw("220 One\r\n221 Two\r\n");
  auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));
  nsFTP::CServerReply first, second;
  ASSERT_TRUE(session->ReadReply(first));
  ASSERT_TRUE(session->ReadReply(second));
  EXPECT_EQ(first.Text, "220 One");
  EXPECT_EQ(second.Text, "221 Two");
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// The client gives up after 100 ms while the server pauses for 150, so the first read ends in the
// middle of the line and the second gets the rest about 50 ms later, well within its own time-out.
TEST(ReadReply, TimeOutGivesFalseAndKeepsTheConnection) {
  ScriptedServer server;
  // The first half of a line, then silence past the client's time-out.
  server.Raw("220 Lat").Pause(150).Raw("e\r\n");
  auto session = ftptest::MakeTestSession(std::chrono::milliseconds(100));
  RecordingObserver observer;
  session->Observers().Attach(&observer);
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));

  nsFTP::CServerReply reply;
  EXPECT_FALSE(session->ReadReply(reply));
  // A time-out raises no event of any kind: the half line is not shown as a reply, and the silence
  // is not reported as an error.
  EXPECT_TRUE(observer.Events().empty());
  EXPECT_TRUE(session->IsConnected());
  // The bytes that came before the time-out are the start of the next line.
  ASSERT_TRUE(session->ReadReply(reply));
  // "220 Lat" from before the time-out and "e" from after it make one line. Had the first read
  // thrown its bytes away, the second would have returned just "e".
  EXPECT_EQ(reply.Text, "220 Late");
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// Reads line by line with ReadReplyLine to see what the close does to a line without an end: it is
// handed out as if it had ended, after the complete lines, and only then does reading fail.
TEST(ReadReply, PeerCloseQueuesTheUnendedLineThenGivesFalse) {
  ScriptedServer server;
  server.Raw("220 Ready\r\n421 Bye").Close();
  auto session = ftptest::MakeTestSession(std::chrono::seconds(2));
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));
  std::string line;
  ASSERT_TRUE(session->ReadReplyLine(line));
  EXPECT_EQ(line, "220 Ready");
  ASSERT_TRUE(session->ReadReplyLine(line));
  EXPECT_EQ(line, "421 Bye");
  // Nothing is left and the peer has gone, so this is false for good; the last line is not given
  // out twice.
  EXPECT_FALSE(session->ReadReplyLine(line));
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// Both readers have to notice the missing connection on their own, since tests and callers use
// ReadReplyLine directly as well as through ReadReply.
TEST(ReadReply, NotConnectedGivesFalse) {
  auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
  std::string line;
  EXPECT_FALSE(session->ReadReplyLine(line));
  nsFTP::CServerReply reply;
  EXPECT_FALSE(session->ReadReply(reply));
}

// A reply that never reaches its end: Opening starts it, and Unit is repeated in a way that can
// never complete it.
struct EndlessCase {
  const char* Name;
  std::string Opening;  // sent first
  std::string Unit;     // then repeated to 2 MiB
};

class EndlessReply : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessReply, IsRefusedAndDropsTheConnection) {
  const EndlessCase& c = GetParam();
  ScriptedServer server;
  // The server then holds the connection open: only the client can end it.
  server.Raw(c.Opening).Flood(c.Unit, 2u << 20).ExpectClose();
  auto session = ftptest::MakeTestSession(std::chrono::seconds(2));
  RecordingObserver observer;
  session->Observers().Attach(&observer);
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));

  nsFTP::CServerReply reply;
  EXPECT_FALSE(session->ReadReply(reply));
  // Where the endless reply stops cannot be known, so whatever came next could be mistaken for the
  // answer to a later command. Dropping the connection rules that out, in contrast to a time-out,
  // which keeps it.
  EXPECT_FALSE(session->IsConnected());
  // The part already received is not passed off as a reply: observers get the one error instead.
  EXPECT_TRUE(observer.Replies().empty());
  auto errors = observer.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Message, "Reply too long");
  EXPECT_EQ(errors[0].Source, "FTPClient");
  EXPECT_EQ(errors[0].Line, 1263);
  // The limit holds for what is handed back too, so a caller never gets a text larger than the
  // maximum even from a failed read.
  EXPECT_LE(reply.Text.size(), nsFTP::CFTPClient::kMaxReplyBytes);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// The cases reach the limit in different ways: many short lines that add up, and one line that
// keeps growing. The NUL unit is built as one character from a count, because a string made from
// the literal "\0" would be empty and send nothing.
INSTANTIATE_TEST_SUITE_P(
    Replies, EndlessReply,
    ::testing::Values(EndlessCase{"MultiLineNeverEnds", "250-Start\r\n", "250-more text\r\n"},
                      EndlessCase{"LineWithoutEnd", "250 ", "x"},
                      // Dropped NUL bytes still count towards a line's length: otherwise
                      // a server streaming them keeps the reader receiving.
                      EndlessCase{"NulsInTheFirstLine", "250 Ready", std::string(1, '\0')},
                      EndlessCase{"NulsInAMultiLineReply", "250-Start\r\n250-more",
                                  std::string(1, '\0')}),
    [](const auto& info) { return std::string(info.param.Name); });

// Bytes left over from one connection that must not show up on the next.
struct StaleCase {
  const char* Name;
  std::string Leftover;  // received with the first greeting, never read
};

class StaleLines : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleLines, AreNotReadAsTheNextGreeting) {
  ScriptedServer server;
  // The leftover travels in the same send as the greeting, so the client can receive both at once
  // and keep the rest after the first reply has been read.
  server.Raw("220 First\r\n" + GetParam().Leftover).NextConnection().Reply("220 Second");
  auto session = ftptest::MakeTestSession(std::chrono::seconds(2));
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));
  nsFTP::CServerReply reply;
  ASSERT_TRUE(session->ReadReply(reply));
  EXPECT_EQ(reply.Text, "220 First");

  // Opening again has to empty both the queue of finished lines and the buffer of a started one.
  // Otherwise the next read would give "421 Stale" in the first case, and "421 Sta220 Second" in
  // the other, where the new greeting is glued to the old half line.
  ASSERT_TRUE(session->OpenControlConnection("127.0.0.1", server.Port()));
  ASSERT_TRUE(session->ReadReply(reply));
  EXPECT_EQ(reply.Text, "220 Second");
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// The two leftovers differ in the line end only: with it the line is complete and waiting to be
// read, without it the line is still being put together.
INSTANTIATE_TEST_SUITE_P(Replies, StaleLines,
                         ::testing::Values(StaleCase{"WholeLine", "421 Stale\r\n"},
                                           StaleCase{"UnendedLine", "421 Sta"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
