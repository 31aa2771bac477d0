// The bulk data path beneath the block loops, where it can go wrong: a stop
// in the middle of a bulk, bulks that end in a partial block, a local file
// that fails, shrinks or grows while a bulk moves, sources that give short
// pieces, counts at the edge of their range.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "ftp/BlockHook.h"
#include "ftp/SystemError.h"
#include "support/FileSizeLimit.h"
#include "support/DataTestKit.h"

namespace {

using nsFTP::BlockPosition;
using nsFTP::CTransferChannel;
using nsFTP::CTransferType;

const CTransferType kImage{CTransferType::Image, CTransferType::NonPrint};

// Equal bytes; on a difference, the sizes and the first differing offset
// (the bytes themselves are too long to print).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size()
                                       << ", first difference at " << at;
}

// What the hook saw, and what it does at a chosen block.
struct HookState {
  std::vector<BlockPosition> Seen;
  // Asks for a stop at the first block with this index in a bulk of more
  // blocks than that (the middle of a bulk); SIZE_MAX: never.
  std::size_t StopInBulkAt = SIZE_MAX;
  std::size_t StoppedAt = SIZE_MAX;  // the block's index in the command
  std::function<void(const BlockPosition&)> Also;
};
HookState* Active = nullptr;

void RecordBlock(CTransferChannel& record, const BlockPosition& at) {
  Active->Seen.push_back(at);
  if (Active->StoppedAt == SIZE_MAX && at.InBulk == Active->StopInBulkAt &&
      at.BulkBlocks > at.InBulk + 1) {
    Active->StoppedAt = at.Index;
    record.Stop = true;
  }
  if (Active->Also) Active->Also(at);
}

class BulkDataTest : public ftptest::ScriptedSessionTest {
 protected:
  void SetUp() override {
    ScriptedSessionTest::SetUp();
    Active = &hook;
    nsFTP::SetBlockHook(&RecordBlock);
  }
  void TearDown() override {
    nsFTP::SetBlockHook(nullptr);
    Active = nullptr;
    ScriptedSessionTest::TearDown();
  }
  std::string Local(const std::string& name = "local") const { return dir / name; }

  // Every block the loops carved: at most the block size, and adding up.
  void ExpectBlocksAddUpTo(std::size_t bytes, std::size_t block) const {
    std::size_t sum = 0;
    for (const BlockPosition& at : hook.Seen) {
      EXPECT_GE(at.Length, 1u);
      EXPECT_LE(at.Length, block);
      sum += at.Length;
    }
    EXPECT_EQ(sum, bytes);
  }

  ftptest::TempDir dir;
  HookState hook;
};

// A stop seen at a block inside a bulk: the blocks before it reach the file
// and the count, the block itself and the rest of the bulk are dropped.
TEST_F(BulkDataTest, StopInTheMiddleOfABulkWritesExactlyTheBlocksBeforeIt) {
  const std::string bytes = ftptest::PatternBytes(400000);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .ExpectPasv()
      .Expect("RETR f")
      .Reply("150 Opening")
      .DataSend(bytes)
      .Reply("426 Transfer aborted")
      .Expect("NOOP")
      .Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  hook.StopInBulkAt = 3;
  nsFTP::CFile file;
  ASSERT_TRUE(file.Open(Local(), "ab"));
  EXPECT_FALSE(client->RunDataCommand(record, nsFTP::Retrieve, "f", kImage, true, 0, file));
  ASSERT_TRUE(file.Close());
  ASSERT_NE(hook.StoppedAt, SIZE_MAX) << "no bulk of more than four blocks arrived";
  const std::size_t before = hook.StoppedAt * 2048;
  EXPECT_TRUE(SameBytes(ftptest::ReadFile(Local()), bytes.substr(0, before)));
  EXPECT_EQ(record.Progress.ByteCount.load(), static_cast<std::int64_t>(before));
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// The same stop while sending: the blocks before it are sent and reported,
// nothing from the block in hand on goes out, and the data connection is
// broken off (a reset, never the orderly end of a whole file): the data
// command fails whatever the server answers.
TEST_F(BulkDataTest, StopInTheMiddleOfASendingBulkSendsTheBlocksBeforeIt) {
  const std::string bytes = ftptest::PatternBytes(100000);
  ftptest::WriteFile(Local(), bytes);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .ExpectPasv()
      .Expect("STOR f")
      .Reply("150 Send it")
      .DataReceive()
      .Reply("226 Stored");
  ASSERT_TRUE(Connect());
  hook.StopInBulkAt = 5;
  nsFTP::CFile file;
  ASSERT_TRUE(file.Open(Local(), "rb"));
  EXPECT_FALSE(client->RunDataCommand(record, nsFTP::Store, "f", kImage, true, 0, file));
  ASSERT_TRUE(server.Finish()) << server.Report();
  ASSERT_EQ(hook.StoppedAt, 5u);
  EXPECT_TRUE(SameBytes(server.ReceivedData(), bytes.substr(0, 5 * 2048)));
  EXPECT_EQ(record.Progress.ByteCount.load(), 5 * 2048);
#ifndef _WIN32
  // Under Wine the scripted server's receive does not tell the abortive
  // close from an orderly one.
  EXPECT_EQ(server.ResetReceives(), 1u);
#endif
}

struct SizeCase {
  const char* Name;
  std::int32_t Block;
  std::size_t Bytes;
  std::size_t Chunk;  // how the server sends them (0: at once)
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.Name; }

class BulkSizes : public BulkDataTest, public ::testing::WithParamInterface<SizeCase> {};

// Bulks that end in a partial block, blocks that do not divide the bulk,
// blocks larger than the default bulk: every byte arrives once and in order
// in both directions, and the counts add up.
TEST_P(BulkSizes, EveryByteOnceInBothDirections) {
  const SizeCase& c = GetParam();
  ASSERT_TRUE(client->SetBufferSize(c.Block));
  const std::string bytes = ftptest::PatternBytes(c.Bytes);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .ExpectPasv()
      .Expect("RETR f")
      .Reply("150 Opening")
      .DataSend(bytes, c.Chunk, c.Chunk == 0 ? 0 : 1)
      .DataClose()
      .Reply("226 Done")
      .ExpectPasv()
      .Expect("STOR f")
      .Reply("150 Send it")
      .DataReceive()
      .Reply("226 Stored");
  ASSERT_TRUE(Connect());
  const auto block = static_cast<std::size_t>(c.Block);
  {
    nsFTP::CFile file;
    ASSERT_TRUE(file.Open(Local(), "ab"));
    EXPECT_TRUE(client->RunDataCommand(record, nsFTP::Retrieve, "f", kImage, true, 0, file));
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(SameBytes(ftptest::ReadFile(Local()), bytes));
    EXPECT_EQ(record.Progress.ByteCount.load(), static_cast<std::int64_t>(c.Bytes));
    ExpectBlocksAddUpTo(c.Bytes, block);
  }
  hook.Seen.clear();
  {
    CTransferChannel upload;
    nsFTP::CFile file;
    ASSERT_TRUE(file.Open(Local(), "rb"));
    EXPECT_TRUE(client->RunDataCommand(upload, nsFTP::Store, "f", kImage, true, 0, file));
    ASSERT_TRUE(server.Finish()) << server.Report();
    EXPECT_TRUE(SameBytes(server.ReceivedData(), bytes));
    EXPECT_EQ(upload.Progress.ByteCount.load(), static_cast<std::int64_t>(c.Bytes));
    ExpectBlocksAddUpTo(c.Bytes, block);
    // A file read fills whole bulks: only the last block of the file is short.
    for (std::size_t i = 0; i + 1 < hook.Seen.size(); ++i) EXPECT_EQ(hook.Seen[i].Length, block);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BulkData, BulkSizes,
    ::testing::Values(SizeCase{"DefaultBlockPartialTail", 2048, 3 * 2048 + 904, 0},
                      SizeCase{"OddBlockAcrossBulks", 3000, (2 << 20) + 12345, 0},
                      SizeCase{"SmallestBlockTrickled", 512, 20000, 777},
                      SizeCase{"BlockLargerThanTheBulk", (2 << 20) + 3, (5 << 20) + 17, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// A source whose reads come in short, uneven pieces (the platform may give
// fewer bytes than asked for): a short piece is not the end of the data.
class ShortPieces : public nsFTP::ITransferNotification {
 public:
  explicit ShortPieces(std::string bytes) : Bytes(std::move(bytes)) {}
  void AcceptBlock(const std::vector<char>&, std::int32_t) override {}
  void SupplyBlock(std::vector<char>&, std::size_t& count) override { count = 0; }
  bool HandlesBulk() const override { return true; }
  std::size_t SupplyBulk(char* data, std::size_t capacity) override {
    static const std::size_t kPieces[] = {1000, 1, 4096, 2047, 2049, 65536, 3};
    const std::size_t piece = kPieces[Calls++ % std::size(kPieces)];
    const std::size_t n = std::min({piece, capacity, Bytes.size() - At});
    std::copy_n(Bytes.data() + At, n, data);
    At += n;
    return n;
  }
  std::size_t Calls = 0;

 private:
  std::string Bytes;
  std::size_t At = 0;
};

TEST_F(BulkDataTest, UploadFromASourceOfShortPiecesSendsEveryByte) {
  const std::string bytes = ftptest::PatternBytes(300000);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .ExpectPasv()
      .Expect("STOR f")
      .Reply("150 Send it")
      .DataReceive()
      .Reply("226 Stored");
  ASSERT_TRUE(Connect());
  ShortPieces source(bytes);
  EXPECT_TRUE(client->RunDataCommand(record, nsFTP::Store, "f", kImage, true, 0, source));
  ASSERT_TRUE(server.Finish()) << server.Report();
  EXPECT_TRUE(SameBytes(server.ReceivedData(), bytes));
  EXPECT_EQ(record.Progress.ByteCount.load(), 300000);
  ExpectBlocksAddUpTo(300000, 2048);
  EXPECT_GT(source.Calls, 20u);
}

#ifndef _WIN32
using ftptest::FileSizeLimit;

// The write of one bulk stops after a part of it: the transfer fails, and
// nothing is written after the failure.
TEST_F(BulkDataTest, FileWriteFailingHalfwayThroughABulkFailsTheDownload) {
  const std::string bytes = ftptest::PatternBytes(200000);
  constexpr std::size_t kLimit = 3 * 2048 + 100;
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE f")
      .Reply("213 200000")
      .ExpectPasv()
      .Expect("RETR f")
      .Reply("150 Opening")
      .DataSend(bytes)
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  bool result = true;
  {
    FileSizeLimit limit(kLimit);
    ASSERT_TRUE(limit.Active);
    result = client->DownloadToFile(record, "f", Local(), kImage, true);
  }
  EXPECT_FALSE(result);
  ASSERT_GT(hook.Seen.size(), 0u);
  EXPECT_GT(hook.Seen[0].BulkBlocks, 4u) << "the first bulk should span the limit";
  EXPECT_TRUE(SameBytes(ftptest::ReadFile(Local()), bytes.substr(0, kLimit)));
  EXPECT_TRUE(server.Finish()) << server.Report();
}
#endif

// What the file held when the upload began is what goes out: a file that
// shrinks meanwhile fails the upload, one that grows sends its old size.
TEST_F(BulkDataTest, UploadOfAFileThatShrinksFailsAndOneThatGrowsSendsItsOldSize) {
  constexpr std::size_t kSize = 3 << 20;
  constexpr std::size_t kShrunk = (1 << 20) + (1 << 19);
  const std::string bytes = ftptest::PatternBytes(kSize);
  server.Expect("TYPE I").Reply("200 Type set to I");
  for (const std::string name : {"shrinks", "grows"}) {
    server.Expect("SIZE " + name)
        .Reply("550 No such file")
        .ExpectPasv()
        .Expect("STOR " + name)
        .Reply("150 Send it")
        .DataReceive()
        .Reply("226 Stored");
  }
  ASSERT_TRUE(Connect());
  const std::string path = Local();

  // The first bulk has been read when its first block is carved.
  ftptest::WriteFile(path, bytes);
  hook.Also = [&](const BlockPosition& at) {
    if (at.Index == 0) std::filesystem::resize_file(path, kShrunk);
  };
  EXPECT_FALSE(client->UploadFromFile(record, path, "shrinks", false, kImage, true));
  EXPECT_EQ(ErrorLines(),
            (std::vector<std::string>{"1047 Local file ended at " + std::to_string(kShrunk) +
                                      " of " + std::to_string(kSize) + " bytes"}));

  ftptest::WriteFile(path, bytes);
  hook.Also = [&](const BlockPosition& at) {
    if (at.Index == 0) std::ofstream(path, std::ios::binary | std::ios::app) << "appended";
  };
  CTransferChannel grows;
  EXPECT_TRUE(client->UploadFromFile(grows, path, "grows", false, kImage, true));
  ASSERT_TRUE(server.Finish()) << server.Report();
  EXPECT_TRUE(SameBytes(server.ReceivedData(0), bytes.substr(0, kShrunk) + bytes));
  EXPECT_EQ(grows.Progress.ByteCount.load(), static_cast<std::int64_t>(kSize));
}

struct AnnouncedCase {
  const char* Name;
  const char* SizeReply;
  const char* Preliminary;
  std::size_t Local;  // bytes already here (a restart)
  std::size_t Sent;   // of the remote file, after Local
  bool Result;
  const char* Failure = "Data ended at ";  // how a failure is reported
};
void PrintTo(const AnnouncedCase& c, std::ostream* os) { *os << c.Name; }

class AnnouncedSize : public BulkDataTest, public ::testing::WithParamInterface<AnnouncedCase> {};

// A download that ends short of the size the server announced (SIZE, or the
// byte count of its 150 reply), or beyond it, fails whatever the final
// reply; the next one continues it. A restart begins up to 64 KiB before the
// local end (or before the remote size, when the local file is as long or
// longer): those bytes are compared, never written again.
TEST_P(AnnouncedSize, DecidesTheOutcomeOfABinaryDownload) {
  const AnnouncedCase& c = GetParam();
  const std::string remote = ftptest::PatternBytes(200000);
  if (c.Local > 0) ftptest::WriteFile(Local(), remote.substr(0, c.Local));
  const std::size_t announced =
      std::string(c.SizeReply).rfind("213 ", 0) == 0 ? std::stoul(c.SizeReply + 4) : c.Local + 1;
  const std::size_t check_end = std::min(c.Local, announced);
  const std::size_t from = check_end - std::min<std::size_t>(check_end, 65536);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE f")
      .Reply(c.SizeReply)
      .ExpectPasv();
  if (from > 0) server.Expect("REST " + std::to_string(from)).Reply("350 Restarting");
  server.Expect("RETR f")
      .Reply(c.Preliminary)
      .DataSend(remote.substr(from, check_end - from + c.Sent))
      .DataClose()
      .Reply("226 Transfer complete");
  ASSERT_TRUE(Connect());
  EXPECT_EQ(client->DownloadToFile(record, "f", Local(), kImage, true), c.Result);
  ASSERT_TRUE(server.Finish()) << server.Report();
  const std::size_t kept = c.Result || c.Local <= announced ? c.Local + c.Sent : c.Local;
  EXPECT_TRUE(SameBytes(ftptest::ReadFile(Local()), remote.substr(0, kept)));
  const auto errors = ErrorLines();
  if (c.Result) {
    EXPECT_TRUE(errors.empty());
  } else {
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(std::string("1097 ") + c.Failure, 0), 0u) << errors[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    BulkData, AnnouncedSize,
    ::testing::Values(
        AnnouncedCase{"SizeReached", "213 5000", "150 Opening", 0, 5000, true},
        AnnouncedCase{"ShortOfSize", "213 5000", "150 Opening", 0, 3000, false},
        AnnouncedCase{"BeyondSize", "213 5000", "150 Opening", 0, 6000, false},
        AnnouncedCase{"ResumedShortOfSize", "213 5000", "150 Opening", 1000, 2500, false},
        AnnouncedCase{"ResumedToSize", "213 5000", "150 Opening", 1000, 4000, true},
        AnnouncedCase{"ResumedBeyondTheCheck", "213 150000", "150 Opening", 100000, 50000, true},
        // A local file already as long as the remote one, or longer, whose
        // last shared bytes compare equal and that gets nothing more is left
        // alone; one more byte is too many.
        AnnouncedCase{"LocalAlreadyWhole", "213 5000", "150 Opening", 5000, 0, true},
        AnnouncedCase{"LocalLongerGetsNothing", "213 5000", "150 Opening", 6000, 0, true},
        AnnouncedCase{"LargeLocalLongerGetsNothing", "213 100000", "150 Opening", 120000, 0, true},
        AnnouncedCase{"LocalLongerGetsMore", "213 5000", "150 Opening", 6000, 10, false,
                      "Data beyond the 5000 bytes"},
        AnnouncedCase{"PreliminaryCountReached", "502 No SIZE",
                      "150 Opening BINARY mode data connection for f (5000 bytes).", 0, 5000, true},
        AnnouncedCase{"ShortOfPreliminaryCount", "502 No SIZE",
                      "150 Opening BINARY mode data connection for f (5000 bytes).", 0, 4999,
                      false},
        // Servers differ on what the count means after REST (the whole file
        // or what remains): it is not used then.
        AnnouncedCase{"PreliminaryCountAfterRestart", "502 No SIZE",
                      "150 Opening BINARY mode data connection for f (4000 bytes)", 100000, 2000,
                      true},
        AnnouncedCase{"NothingAnnounced", "502 No SIZE", "150 Opening", 0, 1234, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Counts never wrap: a size that a count could not grow from fails before
// any data command, a size beyond 64 bits is no size (the download goes on
// without it), and a count that would pass the top ends the transfer with
// the count unchanged.
TEST_F(BulkDataTest, CountsAtTheTopOfTheirRangeFailCleanly) {
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE f")
      .Reply("213 9223372036854775807")
      .Expect("SIZE f")
      .Reply("213 99999999999999999999")
      .ExpectPasv()
      .Expect("RETR f")
      .Reply("150 Opening")
      .DataSend(ftptest::PatternBytes(5000))
      .DataClose()
      .Reply("226 Done");
  server.ExpectPasv()
      .Expect("RETR f")
      .Reply("150 Opening")
      .DataSend(ftptest::PatternBytes(5000))
      .DataClose()
      .Reply("226 Done")
      .Expect("NOOP")
      .Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(client->DownloadToFile(record, "f", Local(), kImage, true));
  EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"694 File size out of range"}));
  CTransferChannel unknown;
  EXPECT_TRUE(client->DownloadToFile(unknown, "f", Local(), kImage, true));
  EXPECT_EQ(unknown.Progress.ByteCount.load(), 5000);

  constexpr std::int64_t kNearTop = std::numeric_limits<std::int64_t>::max() - 100;
  CTransferChannel resumed;
  resumed.Progress.ByteCount = kNearTop;
  ftptest::BlockRecorder sink;
  EXPECT_FALSE(client->RunDataCommand(resumed, nsFTP::Retrieve, "f", kImage, true, 0, sink));
  EXPECT_EQ(resumed.Progress.ByteCount.load(), kNearTop);
  EXPECT_TRUE(sink.Data.empty());
  EXPECT_EQ(ErrorLines().back(), "1097 Byte count out of range");
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

}  // namespace

#ifndef _WIN32
namespace {

struct LocalCase {
  const char* Name;
  bool Upload;
  const char* Path;  // "fifo", "folder" (made here) or an absolute path
  int Error;         // 0: the transfer runs
};
void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.Name; }

class LocalFileKinds : public ftptest::ScriptedSessionTest,
                       public ::testing::WithParamInterface<LocalCase> {
 protected:
  ftptest::TempDir dir;
};

// Opening a local file never blocks (a FIFO nobody opens fails at once), and
// only what can take or give a file's bytes is used: anything else fails
// before the server hears of it, so no empty remote file is made.
TEST_P(LocalFileKinds, AreRefusedBeforeAnyCommandOrUsed) {
  const LocalCase& c = GetParam();
  std::string path = c.Path;
  if (path == "fifo") {
    path = dir / "fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  } else if (path == "folder") {
    path = dir / "folder";
    ASSERT_TRUE(std::filesystem::create_directory(path));
  }
  if (c.Error == 0) {
    server.Expect("TYPE I")
        .Reply("200 Type set to I")
        .Expect("SIZE f")
        .Reply("213 5000")
        .ExpectPasv()
        .Expect("RETR f")
        .Reply("150 Opening")
        .DataSend(ftptest::PatternBytes(5000))
        .DataClose()
        .Reply("226 Done");
  }
  server.Expect("NOOP").Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  const bool result = c.Upload ? client->UploadFromFile(record, path, "f", false, kImage, true)
                               : client->DownloadToFile(record, "f", path, kImage, true);
  EXPECT_EQ(result, c.Error == 0);
  if (c.Error != 0) {
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{(c.Upload ? "787 " : "694 ") +
                                                      nsFTP::FormatSystemError(c.Error)}));
    EXPECT_EQ(record.Progress.Status.load(), 0);
  } else {
    EXPECT_EQ(record.Progress.ByteCount.load(), 5000);
  }
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

INSTANTIATE_TEST_SUITE_P(
    BulkData, LocalFileKinds,
    ::testing::Values(LocalCase{"DownloadIntoAFifo", false, "fifo", ESPIPE},
                      LocalCase{"UploadFromAFifoNobodyWrites", true, "fifo", ESPIPE},
                      LocalCase{"DownloadIntoAFolder", false, "folder", EISDIR},
                      LocalCase{"UploadOfAFolder", true, "folder", EISDIR},
                      LocalCase{"UploadFromADevice", true, "/dev/zero", ENODEV},
                      LocalCase{"DownloadIntoTheNullDevice", false, "/dev/null", 0}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
#endif
