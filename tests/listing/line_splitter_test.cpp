// Lines of a listing cut out of blocks as they arrive: every way of splitting
// the same bytes gives the same lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/LineSplitter.h"

namespace {

// Feeds strings to CLineSplitter in blocks of a chosen size and compares the lines its callback
// receives. Split keeps one splitter for all blocks, so a line or a CRLF may begin in one Feed
// call and end in a later one.
std::vector<std::string> Split(const std::string& data, std::size_t block) {
  nsFTP::CLineSplitter splitter;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < data.size(); at += block) {
    const std::size_t n = std::min(block, data.size() - at);
    // The bytes are copied into a string here, so the result doesn't depend on how long the view
    // stays valid.
    splitter.Feed(data.data() + at, n, [&](std::string_view line) { lines.emplace_back(line); });
  }
  return lines;
}

TEST(LineSplitter, EveryBlockSizeGivesTheSameLines) {
  const struct {
    const char* What;
    std::string Data;
    std::vector<std::string> Lines;
  } cases[] = {
      {"plain lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"empty lines count", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"a lone LF belongs to its line", "a\nb\r\nc\n\r\n", {"a\nb", "c\n"}},
      {"a lone CR too", "a\rb\r\n\r\r\n", {"a\rb", "\r"}},
      {"an unterminated last line is dropped", "one\r\ntwo", {"one"}},
      {"nothing but LFs gives nothing", "a\nb\n", {}},
  };
  for (const auto& c : cases) {
    // Blocks of 1 part each CR from its LF, while 64 holds any of these cases in one call.
    for (std::size_t block : {1u, 2u, 3u, 5u, 64u}) {
      SCOPED_TRACE(std::string(c.What) + ", blocks of " + std::to_string(block));
      EXPECT_EQ(Split(c.Data, block), c.Lines);
    }
  }
}

TEST(LineSplitter, OverlongLineIsSkippedToItsEnd) {
  // Ten bytes over the limit drop the line, yet "after" must still arrive.
  const std::string huge(nsFTP::CLineSplitter::kMaxLineBytes + 10, 'x');
  const std::string data = "before\r\n" + huge + "\r\nafter\r\n";
  for (std::size_t block : {4096u, 1u << 20}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(Split(data, block), (std::vector<std::string>{"before", "after"}));
  }
  // A line of exactly the limit still counts.
  const std::string longest(nsFTP::CLineSplitter::kMaxLineBytes, 'y');
  // The CRLF doesn't count towards the limit.
  EXPECT_EQ(Split(longest + "\r\n", 4096), std::vector<std::string>{longest});
}

}  // namespace
