/*
 * Exercises the two local ends of a data transfer. COutputStream gathers received blocks in memory
 * and hands them back as lines, while CFile moves blocks to and from disk. Both share the
 * AcceptBlock and SupplyBlock calls, and a supplied count of 0 means that no data came. For a file
 * that alone does not tell the end from an error, so Failed has to be asked as well. Several tests
 * also count open descriptors around the life of a CFile.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "ftp/TransferNotification.h"
#include "support/DataTestKit.h"
#include "support/FdCount.h"

namespace {

using nsFTP::CFile;
using nsFTP::COutputStream;

std::vector<char> Block(const std::string& s) { return {s.begin(), s.end()}; }

struct LinesCase {
  const char* Name;
  std::vector<std::string> Blocks;
  std::vector<std::string> Lines;
};
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.Name; }

class OutputStreamLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(OutputStreamLines, YieldsOnlyLinesEndedByTheWholeTerminator) {
  COutputStream out("\r\n");
  for (const std::string& b : GetParam().Blocks) {
    out.AcceptBlock(Block(b), static_cast<std::int32_t>(b.size()));
  }
  // Reading must not use up the stored blocks: after Rewind the second pass has to yield the same
  // lines as the first.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::string> lines;
    std::string line;
    while (out.GetNextLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, GetParam().Lines) << "pass " << pass;
    out.Rewind();
  }
}

// In the split case "ab\r" and "\nc\r\n" join to "ab\r\nc\r\n", so the terminator has to be found
// across the block boundary. A CR or LF alone ends nothing and stays part of the text.
INSTANTIATE_TEST_SUITE_P(
    Endpoints, OutputStreamLines,
    ::testing::Values(LinesCase{"TwoLines", {"a\r\nb\r\n"}, {"a", "b"}},
                      LinesCase{"UnendedTailIsLost", {"a\r\nb"}, {"a"}},
                      LinesCase{"EmptyLines", {"\r\n\r\n"}, {"", ""}},
                      LinesCase{"BareLineFeeds", {"a\nb\n"}, {}},
                      LinesCase{"LoneCrStaysInLine", {"x\ry\r\n"}, {"x\ry"}},
                      LinesCase{"TerminatorSplitAcrossBlocks", {"ab\r", "\nc\r\n"}, {"ab", "c"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(OutputStream, NoLineLeavesTheArgumentAndSuppliesNothing) {
  COutputStream out("\r\n");
  out.AcceptBlock(Block("partial"), 7);
  std::string line = "kept";
  EXPECT_FALSE(out.GetNextLine(line));
  EXPECT_EQ(line, "kept");

  std::vector<char> buffer(16, 'x');
  // 99 is a marker: the 0 below can only come from SupplyBlock writing it.
  std::size_t count = 99;
  out.SupplyBlock(buffer, count);
  EXPECT_EQ(count, 0u);
}

class FileEndpoint : public ::testing::Test {
 protected:
  ftptest::TempDir dir;
};

TEST_F(FileEndpoint, SuppliesAFileInBufferSizedBlocks) {
  const std::string bytes = ftptest::PatternBytes(5000);
  ftptest::WriteFile(dir / "f", bytes);
  CFile file;
  ASSERT_TRUE(file.Open(dir / "f", "rb"));
  std::vector<char> buffer(2048);
  std::vector<std::size_t> counts;
  std::string read;
  std::size_t count = 0;
  do {
    file.SupplyBlock(buffer, count);
    counts.push_back(count);
    read.append(buffer.data(), count);
  } while (count != 0 && counts.size() < 10);
  // 2048 + 2048 + 904 = 5000; the end of the file is a separate call that gives 0.
  EXPECT_EQ(counts, (std::vector<std::size_t>{2048, 2048, 904, 0}));
  EXPECT_EQ(read, bytes);
  EXPECT_FALSE(file.Failed());
}

TEST_F(FileEndpoint, WithoutAStreamDoesNothing) {
  const std::size_t before = ftptest::OpenDescriptorCount();
  {
    CFile file;
    EXPECT_FALSE(file.Open(dir / "missing/f", "rb"));
    // errno is read right after the failed open, before another call can change it.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(file.IsOpen());
    std::vector<char> buffer(64, 'x');
    file.AcceptBlock(buffer, 64);
    std::size_t count = 99;
    file.SupplyBlock(buffer, count);
    EXPECT_EQ(count, 0u);
    // Closing with no stream counts as success, and the ignored block leaves no failure behind.
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.Failed());
  }
  EXPECT_EQ(ftptest::OpenDescriptorCount(), before);
}

TEST_F(FileEndpoint, DestructionClosesAndFlushes) {
  const std::size_t before = ftptest::OpenDescriptorCount();
  {
    // Close is not called here: leaving the scope has to write out the five bytes and release the
    // descriptor.
    CFile file;
    ASSERT_TRUE(file.Open(dir / "w", "wb"));
    file.AcceptBlock(Block("hello"), 5);
  }
  EXPECT_EQ(ftptest::OpenDescriptorCount(), before);
  EXPECT_EQ(ftptest::ReadFile(dir / "w"), "hello");
}

// Every failure of the local file is kept, so a transfer can never be taken
// for a success with an incomplete file.
TEST_F(FileEndpoint, FailuresAreSticky) {
#ifndef _WIN32  // no /dev/full, and folders cannot be opened as files
  {
    SCOPED_TRACE("a write that only fails when the stream is flushed");
    CFile file;
    ASSERT_TRUE(file.Open("/dev/full", "ab"));
    file.AcceptBlock(Block("abc"), 3);
    // /dev/full refuses each write for lack of space. Three bytes still fit the stream's buffer,
    // so the error first shows in Close.
    EXPECT_FALSE(file.Close());
    EXPECT_TRUE(file.Failed());
  }
  {
    SCOPED_TRACE("a short write");
    CFile file;
    ASSERT_TRUE(file.Open("/dev/full", "ab"));
    // 65536 bytes are too many to be held back in the buffer, so the failure already shows in
    // AcceptBlock.
    std::vector<char> big(1 << 16, 'x');
    file.AcceptBlock(big, static_cast<std::int32_t>(big.size()));
    EXPECT_TRUE(file.Failed());
    // A later, smaller block must not clear the failure.
    file.AcceptBlock(big, 1);
    EXPECT_TRUE(file.Failed());
    EXPECT_FALSE(file.Close());
  }
  {
    SCOPED_TRACE("a read error is not the end of the file");
    CFile file;
    ASSERT_TRUE(file.Open(dir.Dir(), "rb"));  // reading a folder fails
    std::vector<char> buffer(64);
    std::size_t count = 99;
    file.SupplyBlock(buffer, count);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(file.Failed());
  }
#endif
  {
    SCOPED_TRACE("a failing seek");
    ftptest::WriteFile(dir / "s", "data");
    CFile file;
    ASSERT_TRUE(file.Open(dir / "s", "rb"));
    EXPECT_FALSE(file.SeekTo(-1));
    EXPECT_TRUE(file.Failed());
  }
}

TEST_F(FileEndpoint, PositionsBeyondFourGigabytesAreExact) {
  // 4294967301 does not fit 32 bits; cut down to them it would become 5.
  constexpr std::int64_t kSize = 4294967296LL + 5;
  ftptest::WriteFile(dir / "sparse", "");
  ASSERT_EQ(::truncate((dir / "sparse").c_str(), kSize), 0);
  CFile file;
  ASSERT_TRUE(file.Open(dir / "sparse", "rb"));
  ASSERT_TRUE(file.SeekToEnd());
  EXPECT_EQ(file.Position(), kSize);
  ASSERT_TRUE(file.SeekTo(kSize - 2));
  EXPECT_EQ(file.Position(), kSize - 2);
  std::vector<char> buffer(16, 'x');
  std::size_t count = 0;
  file.SupplyBlock(buffer, count);
  // Seeking to kSize - 2 leaves two bytes, so a count of 2 in a buffer of 16 shows that the read
  // began at the exact place.
  EXPECT_EQ(count, 2u);
}

}  // namespace
