// The one reader of numbers from a server: digits only, overflow checked,
// within the caller's limit, else not given.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "port/Decimal.h"

namespace {

// 2^64 - 1, the largest value the result can hold. As a limit it lets every 64-bit value through,
// so only overflow and stray characters are left to refuse.
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

TEST(Decimal, DigitsOnlyWithinTheLimit) {
  const struct {
    // A std::string rather than a char pointer, so that the two-byte row "1\0" keeps its NUL and
    // is refused instead of being read as 1.
    std::string Text;
    // Inclusive: with 255, the text 255 is read and 256 is not.
    std::uint64_t Limit;
    std::optional<std::uint64_t> Value;
  } cases[] = {
      {"0", kMax64, 0},
      {"00042", kMax64, 42},
      {"18446744073709551615", kMax64, kMax64},
      {"18446744073709551616", kMax64, std::nullopt},
      {"99999999999999999999", kMax64, std::nullopt},
      {"1234567890123456789012345", kMax64, std::nullopt},
      {"255", 255, 255},
      {"256", 255, std::nullopt},
      {"2550", 255, std::nullopt},
      {"65535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"5", 4, std::nullopt},
      {"0", 0, 0},
      {"", kMax64, std::nullopt},
      {" 1", kMax64, std::nullopt},
      {"1 ", kMax64, std::nullopt},
      {"+1", kMax64, std::nullopt},
      {"-1", kMax64, std::nullopt},
      {"0x1F", kMax64, std::nullopt},
      {"1 2 3", kMax64, std::nullopt},
      {"1.0", kMax64, std::nullopt},
      {std::string("1\0", 2), kMax64, std::nullopt},
      {"\xd9\xa3", kMax64, std::nullopt},  // ARABIC-INDIC DIGIT THREE is no digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.Text + "\" limit " + std::to_string(c.Limit));
    // Two optionals are equal only if both are empty or both hold the same value, so a refused
    // text cannot pass for a 0.
    EXPECT_EQ(port::ReadDecimal(c.Text, c.Limit), c.Value);
  }
}

// 9223372036854775808 would still fit an unsigned 64-bit number, but a size is signed, so it is
// refused and not wrapped to a negative one.
TEST(Decimal, SizesStopAtTheSigned64BitTop) {
  EXPECT_EQ(port::ReadDecimalSize("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(port::ReadDecimalSize("9223372036854775808"), std::nullopt);
  EXPECT_EQ(port::ReadDecimalSize("5368709120"), 5368709120);
  EXPECT_EQ(port::ReadDecimalSize("-1"), std::nullopt);
}

}  // namespace
