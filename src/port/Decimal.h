// The one reader of decimal numbers that come from a server: reply codes,
// sizes, counts, ports and address parts, the fields of a timestamp, listing
// columns. A number is a run of ASCII digits and nothing else: no sign, no
// blank, no prefix, no trailing text. Anything else, or a value beyond the
// caller's limit, is "not given"; nothing is ever read as 0, cut, wrapped or
// saturated.
#ifndef FTPBRIDGE_PORT_DECIMAL_H_
#define FTPBRIDGE_PORT_DECIMAL_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace port {

constexpr bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of digits that text starts with (0 when none).
constexpr std::size_t DecimalDigitRun(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsDecimalDigit(text[n])) ++n;
  return n;
}

// The value of text when it is one or more digits and nothing else, and at
// most limit; std::nullopt otherwise (empty, any other byte, overflow).
constexpr std::optional<std::uint64_t> ReadDecimal(
    std::string_view text, std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
  if (text.empty() || DecimalDigitRun(text) != text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (digit > limit || value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// ReadDecimal limited to what a signed 64-bit size or offset can hold.
constexpr std::optional<std::int64_t> ReadDecimalSize(std::string_view text) {
  const std::optional<std::uint64_t> value =
      ReadDecimal(text, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

}  // namespace port

#endif  // FTPBRIDGE_PORT_DECIMAL_H_
