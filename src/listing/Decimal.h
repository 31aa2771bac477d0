// The one reader of decimal numbers in texts from a server (listing
// columns, facts, reply arguments).
#ifndef FTPBRIDGE_LISTING_DECIMAL_H_
#define FTPBRIDGE_LISTING_DECIMAL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nsFTP {

inline bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The sign and digit run at the start of a text, the run's magnitude
// saturated at a limit.
struct Digits {
  std::uint64_t Magnitude = 0;
  bool Negative = false;
  bool Saturated = false;
  // The text was consumed to its end (an empty text counts as consumed).
  bool Numeric = false;
  // Bytes read, white space and sign included; 0 when no digit was found.
  std::size_t Length = 0;
};

// Leading white space, one sign, then digits up to the first other byte,
// like strtoul: without a digit nothing at all is consumed.
inline Digits ScanDigits(std::string_view text, std::uint64_t limit) {
  Digits d;
  if (text.empty()) {
    d.Numeric = true;
    return d;
  }
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    d.Negative = text[i] == '-';
    ++i;
  }
  const std::size_t first_digit = i;
  for (; i < text.size() && IsDecimalDigit(text[i]); ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
    if (d.Saturated || d.Magnitude > (limit - digit) / 10) {
      d.Saturated = true;
      d.Magnitude = limit;
    } else {
      d.Magnitude = d.Magnitude * 10 + digit;
    }
  }
  d.Numeric = i > first_digit && i == text.size();
  if (i == first_digit) {
    d.Negative = false;
  } else {
    d.Length = i;
  }
  return d;
}

// Exactly text.size() digits and nothing else (no sign, no blank): their
// value, or -1. For fixed-width fields such as the parts of a timestamp.
inline std::int64_t FixedDigits(std::string_view text) {
  if (text.empty() || text.size() > 18) return -1;
  std::int64_t value = 0;
  for (char c : text) {
    if (!IsDecimalDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace nsFTP

#endif  // FTPBRIDGE_LISTING_DECIMAL_H_
