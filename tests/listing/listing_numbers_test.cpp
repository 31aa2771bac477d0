// The number and month readers the layouts are built on.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "listing/ListingParser.h"

namespace {

using nsFTP::CListingParser;

// Each row gives a text, the signed 32-bit value expected for it and whether the whole text counts
// as a number. The digits are read as an unsigned 32-bit number whose bits are then taken as
// signed, so 4294967295 comes out as -1 and -4294967295 wraps round to 1. Trailing junk clears the
// flag but keeps the value read so far: "12a" gives 12 and false.
TEST(ListingNumbers, ParseNumberReadsLikeStrtoulIn32Bits) {
  struct Case {
    std::string Text;
    std::int32_t Value;
    bool Numeric;
  };
  const Case cases[] = {
      {"", 0, true},
      {"0", 0, true},
      {"42", 42, true},
      {" \t7", 7, true},
      {"+5", 5, true},
      {"-1", -1, true},
      {"-4294967295", 1, true},
      {"2147483648", std::numeric_limits<std::int32_t>::min(), true},
      {"4294967295", -1, true},
      // Overflow saturates, whatever the sign, and never wraps.
      {"4294967296", -1, true},
      {"99999999999999999999999999", -1, true},
      {"-99999999999999999999999999", -1, true},
      {"12a", 12, false},
      {"7 ", 7, false},
      {"-", 0, false},
      {"+-3", 0, false},
      {" ", 0, false},
      {"folder", 0, false},
  };
  for (const Case& c : cases) {
    // Start from the opposite of the expected flag, so a reader that leaves the flag untouched
    // fails the check below.
    bool numeric = !c.Numeric;
    EXPECT_EQ(CListingParser::ParseNumber(c.Text, numeric), c.Value) << '"' << c.Text << '"';
    EXPECT_EQ(numeric, c.Numeric) << '"' << c.Text << '"';
  }
}

// A size is digits only, within 64 bits; anything else is no size at all,
// never a cut, wrapped or saturated one.
TEST(ListingNumbers, ParseSizeTakesDigitsOnlyIn64Bits) {
  struct Case {
    std::string Text;
    std::int64_t Value;
    bool Numeric;
  };
  // The largest accepted value is 2^63 - 1; one more, 9223372036854775808, already gives -1 and
  // false. The last row passes its length explicitly so that the NUL stays in the text and has to
  // be refused like any other non-digit.
  const Case cases[] = {
      {"0", 0, true},
      {"3221225472", 3221225472, true},
      {"4294967296", 4294967296, true},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), true},
      {"009", 9, true},
      {"9223372036854775808", -1, false},
      {"184467440737095516160000", -1, false},
      {"-1", -1, false},
      {"+1", -1, false},
      {" 1", -1, false},
      {"1 ", -1, false},
      {"0x1F", -1, false},
      {"", -1, false},
      {"8,", -1, false},
      {std::string("1\0", 2), -1, false},
  };
  for (const Case& c : cases) {
    bool numeric = !c.Numeric;
    EXPECT_EQ(CListingParser::ParseSize(c.Text, numeric), c.Value) << '"' << c.Text << '"';
    EXPECT_EQ(numeric, c.Numeric) << '"' << c.Text << '"';
  }
}

TEST(ListingNumbers, MonthIndexIgnoresCaseAndNeedsThreeLetters) {
  const struct {
    std::string Text;
    std::int32_t Index;
  } cases[] = {{"jan", 0}, {"Feb", 1},   {"SEP", 8}, {"dEc", 11},
               {"ja", -1}, {"janu", -1}, {"", -1},   {"xyz", -1}};
  // Indexes count from 0, so "dEc" is 11, and -1 stands for no month.
  for (const auto& c : cases) {
    EXPECT_EQ(CListingParser::MonthIndex(c.Text), c.Index) << '"' << c.Text << '"';
  }
}

}  // namespace
