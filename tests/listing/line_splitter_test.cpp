// Lines of a listing cut out of blocks as they arrive: every way of splitting
// the same bytes gives the same lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/LineSplitter.h"

namespace {

// The lines of data fed in blocks; ended says whether the data connection
// ended normally (Finish is called).
std::vector<std::string> Split(const std::string& data, std::size_t block, bool ended = true) {
  nsFTP::CLineSplitter splitter;
  std::vector<std::string> lines;
  const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
  for (std::size_t at = 0; at < data.size(); at += block) {
    const std::size_t n = std::min(block, data.size() - at);
    splitter.Feed(data.data() + at, n, keep);
  }
  if (ended) splitter.Finish(keep);
  return lines;
}

TEST(LineSplitter, EveryBlockSizeGivesTheSameLines) {
  const struct {
    const char* What;
    std::string Data;
    std::vector<std::string> Lines;
    // Without Finish: the data was cut off.
    std::vector<std::string> CutLines;
  } cases[] = {
      {"plain lines", "one\r\ntwo\r\n", {"one", "two"}, {"one", "two"}},
      {"empty lines count", "\r\n\r\nx\r\n", {"", "", "x"}, {"", "", "x"}},
      {"LF alone ends a line", "a\nb\n", {"a", "b"}, {"a", "b"}},
      {"LF alone and CR LF mixed", "a\nb\r\nc\n\r\n", {"a", "b", "c", ""}, {"a", "b", "c", ""}},
      {"only the CR right before LF goes",
       "a\rb\r\n\r\r\nc\r\r\n",
       {"a\rb", "\r", "c\r"},
       {"a\rb", "\r", "c\r"}},
      {"an unended last line counts when the data ended", "one\r\ntwo", {"one", "two"}, {"one"}},
      {"an unended last line after LF alone", "one\ntwo", {"one", "two"}, {"one"}},
      {"a last line cut after its CR", "one\r\ntwo\r", {"one", "two"}, {"one"}},
      {"a single unended line", "only", {"only"}, {}},
      {"nothing", "", {}, {}},
  };
  for (const auto& c : cases) {
    for (std::size_t block : {1u, 2u, 3u, 5u, 64u}) {
      SCOPED_TRACE(std::string(c.What) + ", blocks of " + std::to_string(block));
      EXPECT_EQ(Split(c.Data, block), c.Lines);
      EXPECT_EQ(Split(c.Data, block, false), c.CutLines);
    }
  }
}

TEST(LineSplitter, OverlongLineIsSkippedToItsEnd) {
  const std::string huge(nsFTP::CLineSplitter::kMaxLineBytes + 10, 'x');
  const std::string data = "before\r\n" + huge + "\r\nafter\r\n";
  for (std::size_t block : {4096u, 1u << 20}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(Split(data, block), (std::vector<std::string>{"before", "after"}));
  }
  // A line of exactly the limit still counts.
  const std::string longest(nsFTP::CLineSplitter::kMaxLineBytes, 'y');
  for (const char* end : {"\r\n", "\n"}) {
    EXPECT_EQ(Split(longest + end, 4096), std::vector<std::string>{longest});
    EXPECT_EQ(Split(longest + "y" + end + "after", 4096), std::vector<std::string>{"after"});
  }
  EXPECT_EQ(Split(longest, 4096), std::vector<std::string>{longest});
  EXPECT_TRUE(Split(longest + "y", 4096).empty());
}

}  // namespace
