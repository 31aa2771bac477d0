// Every input is offered to the listing parser line by line (split at LF),
// with one parser for the whole input as a listing would use it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "listing/ListingParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  nsFTP::CListingParser parser;
  nsFTP::CFTPFileStatus status;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    if (parser.ParseLine(status, input.substr(start, end - start))) {
      // An accepted name is a part of its line.
      if (status.Name.size() > end - start) __builtin_trap();
      // So is the other reading of a line that reads two ways.
      if (status.OtherName.size() > end - start) __builtin_trap();
    }
    start = end + 1;
  }
  return 0;
}
