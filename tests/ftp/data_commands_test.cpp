#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "support/DataTestKit.h"

namespace {

using nsFTP::CTransferType;

const CTransferType kImage{CTransferType::Image, CTransferType::NonPrint};
// A new connection counts as already set to this type, so scripts that transfer only with it
// contain no TYPE step, while the first use of kImage costs a TYPE I.
const CTransferType kAscii{CTransferType::Ascii, CTransferType::NonPrint};

class DataCommandTest : public ftptest::ScriptedSessionTest {
 protected:
  // PASV and a RETR answered 150, the data connection made.
  ftptest::ScriptedServer& RetrieveOpened(const std::string& path = "f") {
    return server.ExpectPasv().Expect("RETR " + path).Reply("150 Opening").DataOpen();
  }
  bool Retrieve(nsFTP::ITransferNotification& sink, const std::string& path = "f",
                const CTransferType& type = kAscii) {
    return client->RunDataCommand(record, nsFTP::Retrieve, path, type, true, 0, sink);
  }
  bool Store(nsFTP::ITransferNotification& source) {
    return client->RunDataCommand(record, nsFTP::Store, "f", kAscii, true, 0, source);
  }
};

TEST_F(DataCommandTest, TypeIsSentOnlyWhenItChangesAndAgainAfterReconnecting) {
  server.Expect("TYPE I").Reply("200 Type set to I");
  RetrieveOpened("a").DataClose().Reply("226 Done");
  RetrieveOpened("b").DataClose().Reply("226 Done");
  server.NextConnection().Greet();
  // A listing as the first command of a connection needs no TYPE at all.
  server.ExpectPasv().Expect("LIST").Reply("150 Here").DataOpen().DataClose().Reply("226 Done");
  server.Expect("TYPE I").Reply("200 Type set to I");
  RetrieveOpened("c").DataClose().Reply("226 Done");

  ftptest::BlockRecorder sink;
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(Retrieve(sink, "a", kImage));
  EXPECT_TRUE(Retrieve(sink, "b", kImage));
  client->CloseControlConnection();
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(client->RunDataCommand(record, nsFTP::List, "", kAscii, true, 0, sink));
  EXPECT_TRUE(Retrieve(sink, "c", kImage));
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(DataCommandTest, RefusedTypeEndsBeforeAnyDataConnection) {
  server.Expect("TYPE I").Reply("504 Type not implemented").Expect("NOOP").Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  ftptest::BlockRecorder sink;
  EXPECT_FALSE(Retrieve(sink, "f", kImage));
  EXPECT_EQ(client->RememberedType(), kAscii);
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(DataCommandTest, RefusedAsciiFormatIsAskedAgainWithoutIt) {
  // The image retrieval comes first because a new connection already counts as ASCII; without it
  // the listing would send no TYPE and the fallback would not run.
  server.Expect("TYPE I").Reply("200 Type set to: Binary.");
  RetrieveOpened("a").DataClose().Reply("226 Done");
  server.Expect("TYPE A N")
      .Reply("504 Unknown TYPE: A N")
      .Expect("TYPE A")
      .Reply("200 Type set to: ASCII.")
      .ExpectPasv()
      .Expect("LIST")
      .Reply("150 Here it comes")
      .DataOpen()
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  ftptest::BlockRecorder sink;
  EXPECT_TRUE(Retrieve(sink, "a", kImage));
  EXPECT_TRUE(client->RunDataCommand(record, nsFTP::List, "", kAscii, true, 0, sink));
  // The type asked for is remembered with its format, although the server accepted only the short
  // form.
  EXPECT_EQ(client->RememberedType(), kAscii);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(DataCommandTest, NotConnectedSendsNothing) {
  ftptest::BlockRecorder sink;
  EXPECT_FALSE(Retrieve(sink, "f", kImage));
  EXPECT_FALSE(client->RunDataCommand(record, nsFTP::Store, "f", kImage, false, 0, sink));
  EXPECT_TRUE(observer.Commands().empty());
}

TEST_F(DataCommandTest, EmptyFile) {
  RetrieveOpened().DataClose().Reply("226 Done");
  ASSERT_TRUE(Connect());
  ftptest::BlockRecorder sink;
  EXPECT_TRUE(Retrieve(sink));
  // No empty block reaches the sink, yet the start and the end of the transfer are both reported,
  // the end with a total of 0.
  EXPECT_TRUE(sink.Sizes.empty());
  EXPECT_EQ(record.Progress.ByteCount.load(), 0);
  const auto events = observer.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "receive started"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "receive ended 0"), 1);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(DataCommandTest, BlocksOfAtMostTheBufferAddUp) {
  const std::string bytes = ftptest::PatternBytes(5000);
  RetrieveOpened().DataSend(bytes, 1500, 10).DataClose().Reply("226 Done");
  ASSERT_TRUE(Connect());
  ftptest::BlockRecorder sink;
  EXPECT_TRUE(Retrieve(sink));
  // How the bytes fall into blocks depends on what a receive finds waiting, so only the upper
  // bound and the sum of 5000 are fixed, not the single sizes.
  for (std::int32_t n : sink.Sizes) EXPECT_LE(n, 2048);
  EXPECT_EQ(std::accumulate(sink.Sizes.begin(), sink.Sizes.end(), 0), 5000);
  EXPECT_EQ(sink.Data, bytes);
  EXPECT_EQ(record.Progress.ByteCount.load(), 5000);
  const auto events = observer.Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "receive ended 5000"), events.end());
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// A pause of one and a half time-outs is absorbed: nothing is reported and
// the data arrives whole and in order.
TEST_F(DataCommandTest, PauseLongerThanTheTimeoutKeepsTheData) {
  // The pause of 120 makes at least one receive run into this time-out between the two halves, yet
  // it stays below the six empty time-outs in a row that end a retrieval.
  client->SetTimeout(std::chrono::milliseconds(50));
  const std::string bytes = ftptest::PatternBytes(6000);
  RetrieveOpened()
      .DataSend(bytes.substr(0, 3000))
      .DataHold(120)
      .DataSend(bytes.substr(3000))
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  ftptest::BlockRecorder sink;
  EXPECT_TRUE(Retrieve(sink));
  EXPECT_EQ(sink.Data, bytes);
  EXPECT_TRUE(observer.Errors().empty());
  EXPECT_TRUE(server.Finish()) << server.Report();
}

struct FinalCase {
  const char* Name;
  const char* Final;
  bool Result;
};
// GoogleTest finds this overload by the argument's type; without it a failing case would print as
// raw bytes.
void PrintTo(const FinalCase& c, std::ostream* os) { *os << c.Name; }

class FinalReply : public DataCommandTest, public ::testing::WithParamInterface<FinalCase> {};

// The data arrives in full in each case, so the final reply alone decides: 451 and 552 fail even
// though the sink already holds the bytes.
TEST_P(FinalReply, DecidesTheResult) {
  RetrieveOpened().DataSend("data").DataClose().Reply(GetParam().Final);
  ASSERT_TRUE(Connect());
  ftptest::BlockRecorder sink;
  EXPECT_EQ(Retrieve(sink), GetParam().Result);
  EXPECT_EQ(sink.Data, "data");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

INSTANTIATE_TEST_SUITE_P(DataCommands, FinalReply,
                         ::testing::Values(FinalCase{"Done226", "226 Done", true},
                                           FinalCase{"Done250", "250 Done", true},
                                           FinalCase{"LocalError451", "451 Local error", false},
                                           FinalCase{"NoSpace552", "552 Exceeded storage", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

class StopDuringRetrieval : public DataCommandTest,
                            public ::testing::WithParamInterface<FinalCase> {};

// The stop is seen at the next block: the data connection is broken off and
// the command fails, whatever the server's final reply says.
TEST_P(StopDuringRetrieval, EndsAtTheNextBlock) {
  // One mebibyte keeps the server sending long past the first block. The script has no DataClose,
  // because here it is the client that closes the connection.
  RetrieveOpened()
      .DataSend(ftptest::PatternBytes(1 << 20), 2048, 2)
      .Reply(GetParam().Final)
      .Expect("NOOP")
      .Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  ftptest::BlockRecorder sink;
  // Set while the first block is being handled, so the loop sees the request before it receives a
  // second one.
  sink.AfterBlock = [&](std::size_t) { record.Stop = true; };
  EXPECT_EQ(Retrieve(sink), GetParam().Result);
  ASSERT_EQ(sink.Sizes.size(), 1u);
  EXPECT_EQ(record.Progress.ByteCount.load(), sink.Sizes[0]);
  const auto events = observer.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "receive started"), 1);
  // rfind with position 0 tests for a prefix; a stopped retrieval reports its start but no end.
  for (const std::string& e : events) EXPECT_NE(e.rfind("receive ended", 0), 0u) << e;
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

INSTANTIATE_TEST_SUITE_P(DataCommands, StopDuringRetrieval,
                         ::testing::Values(FinalCase{"Aborted426", "426 Transfer aborted", false},
                                           FinalCase{"Done226", "226 Done", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A stop that comes after the last block arrived is not seen: every byte
// had moved, and the server's 226 stands.
TEST_F(DataCommandTest, StopAfterTheLastBlockLeavesARetrievalWhole) {
  RetrieveOpened().DataSend("data").DataClose().Reply("226 Done");
  ASSERT_TRUE(Connect());
  ftptest::BlockRecorder sink;
  sink.AfterBlock = [&](std::size_t) { record.Stop = true; };
  EXPECT_TRUE(Retrieve(sink));
  EXPECT_EQ(sink.Data, "data");
  EXPECT_EQ(record.Progress.ByteCount.load(), 4);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(DataCommandTest, StoreSendsEveryBlock) {
  const std::string bytes = ftptest::PatternBytes(5000);
  server.ExpectPasv().Expect("STOR f").Reply("150 Send it").DataReceive().Reply("226 Stored");
  ASSERT_TRUE(Connect());
  ftptest::BytesSource source(bytes);
  EXPECT_TRUE(Store(source));
  ASSERT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.ReceivedData(), bytes);
  EXPECT_EQ(record.Progress.ByteCount.load(), 5000);
}

// A stop seen before a block goes out: nothing of it is sent, the data
// connection is reset (the server never sees the orderly end of a whole
// file), and a 226 does not make the cut storage a success.
TEST_F(DataCommandTest, StopDuringStorage) {
  const std::string bytes = ftptest::PatternBytes(5000);
  server.ExpectPasv().Expect("STOR f").Reply("150 Send it").DataReceive().Reply("226 Stored");
  ASSERT_TRUE(Connect());
  ftptest::BytesSource source(bytes);
  source.AfterSupply = [&](std::size_t) { record.Stop = true; };
  EXPECT_FALSE(Store(source));
  ASSERT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.ReceivedData(), "");
  EXPECT_EQ(record.Progress.ByteCount.load(), 0);
#ifndef _WIN32
  // Under Wine the scripted server's receive does not tell the abortive
  // close from an orderly one.
  EXPECT_EQ(server.ResetReceives(), 1u);
#endif
}

// A broken data connection fails the command, is reported on the loop's
// line, and the final reply the server still sends is dropped so the next
// command reads its own answer.
struct DroppedCase {
  const char* Name;
  bool Storage;
  // The number the client reports as the error's line, compared literally; the retrieval loop uses
  // the same 1097 for its time-out.
  int ErrorLine;
};

class DroppedDataConnection : public DataCommandTest,
                              public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(DroppedDataConnection, IsReportedAndStaysInStep) {
  const DroppedCase& c = GetParam();
  if (c.Storage) {
    server.ExpectPasv().Expect("STOR f").Reply("150 Send it").DataOpen().DataReset();
  } else {
    RetrieveOpened().DataSend(ftptest::PatternBytes(3000)).DataReset();
  }
  server.Reply("426 Connection reset").Expect("NOOP").Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  if (c.Storage) {
    // Sixteen mebibytes are far more than socket buffers usually take in, so the client is still
    // sending when the reset arrives; a short upload could be buffered whole and end unnoticed.
    ftptest::BytesSource source(ftptest::PatternBytes(16 << 20));
    EXPECT_FALSE(Store(source));
  } else {
    ftptest::BlockRecorder sink;
    EXPECT_FALSE(Retrieve(sink));
  }
  // Where the reset looks like an orderly end, the 426 alone makes the retrieval fail, so only the
  // checks on the error are left out.
  bool reported = true;
#ifdef _WIN32  // Wine reports a reset under a download as an orderly end of the data
  reported = c.Storage;
#endif
  if (reported) {
    const auto errors = observer.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Line, c.ErrorLine);
    EXPECT_EQ(errors[0].Source, "FTPClient");
    for (const std::string& e : observer.Events()) EXPECT_NE(e.rfind("receive ended", 0), 0u);
  }
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

INSTANTIATE_TEST_SUITE_P(DataCommands, DroppedDataConnection,
                         ::testing::Values(DroppedCase{"Retrieval", false, 1097},
                                           DroppedCase{"Storage", true, 1047}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A silent data connection fails the command once the idle limit passes.
// Six time-outs in a row with nothing (here six times 20 ms).
TEST_F(DataCommandTest, SilentDataConnectionEndsAtTheIdleLimit) {
  client->SetTimeout(std::chrono::milliseconds(20));
  RetrieveOpened()
      .DataReceive()  // holds the connection until the client gives up
      .Reply("426 Closed by client")
      .Expect("NOOP")
      .Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  ftptest::BlockRecorder sink;
  EXPECT_FALSE(Retrieve(sink));
  // The time-outs before the limit leave no trace; one error stands for the whole silence.
  EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"1097 Receive timeout error"}));
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

}  // namespace
