// Every input is cut into lines as a machine listing arrives (in blocks of
// a size taken from the first byte) and each line offered to the MLSD
// parser, and to it again without a leading space as an MLST reply's fact
// line would be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "listing/LineSplitter.h"
#include "listing/MlsdParser.h"

namespace {

void Check(std::string_view line) {
  nsFTP::CFTPFileStatus status;
  if (nsFTP::CMlsdParser::ParseLine(status, line) != nsFTP::CMlsdParser::Entry) return;
  // The name is the end of its line, never empty, never "." or "..", and
  // holds no NUL.
  if (status.Name.empty() || status.Name.size() >= line.size() ||
      line.substr(line.size() - status.Name.size()) != status.Name) {
    __builtin_trap();
  }
  if (status.Name == "." || status.Name == ".." || status.Name.find('\0') != std::string::npos) {
    __builtin_trap();
  }
  if (status.SizeKind == nsFTP::CFTPFileStatus::SizeInOctets && status.Size < 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t block = 1 + data[0] % 64;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  nsFTP::CLineSplitter splitter;
  const auto on_line = [](std::string_view line) {
    // A line never holds an LF.
    if (line.find('\n') != std::string_view::npos) __builtin_trap();
    Check(line);
    if (!line.empty() && line.front() == ' ') Check(line.substr(1));
  };
  for (std::size_t at = 0; at < length; at += block) {
    const std::size_t n = length - at < block ? length - at : block;
    splitter.Feed(text + at, n, on_line);
  }
  splitter.Finish(on_line);
  return 0;
}
