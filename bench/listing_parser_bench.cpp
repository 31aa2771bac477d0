// Lines per second of the listing parser on generated 1,000,000-line
// listings, one UNIX-style and one MS-DOS-style, as servers send them.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "listing/ListingParser.h"

namespace {

// The two generators derive each line from its index alone, so every run parses the same text.
// Each benchmark keeps its listing in a function-local static, built before the timed loop starts,
// and hands it to ParseAll. ParseAll times the parsing and then checks that no line was rejected,
// since a rejected line would make the speed meaningless.
constexpr std::size_t kLines = 1000000;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Files, directories and links; about half dated with a time of day (the
// parser then guesses the year), names of one to three words.
std::vector<std::string> UnixListing() {
  std::vector<std::string> lines;
  lines.reserve(kLines);
  char line[160];
  for (std::size_t i = 0; i < kLines; ++i) {
    const char* kind = i % 10 == 0 ? "drwxr-xr-x" : i % 17 == 0 ? "lrwxrwxrwx" : "-rw-r--r--";
    const char* month = kMonths[i % 12];
    const unsigned day = 1 + static_cast<unsigned>(i % 28);
    char when[8];
    if (i % 2 == 0) {
      std::snprintf(when, sizeof when, "%02u:%02u", static_cast<unsigned>(i % 24),
                    static_cast<unsigned>(i % 60));
    } else {
      // The leading space makes a year as wide as "HH:MM", five characters, so the names stay in
      // one column.
      std::snprintf(when, sizeof when, " %u", 1995 + static_cast<unsigned>(i % 30));
    }
    const char* suffix = i % 3 == 0 ? " copy of report.txt" : i % 3 == 1 ? ".tar.gz" : "";
    std::snprintf(line, sizeof line, "%s %4u ftpuser  ftpuser  %10llu %s %2u %5s file%zu%s%s", kind,
                  1 + static_cast<unsigned>(i % 7),
                  static_cast<unsigned long long>(i * 7919ULL % 5000000000ULL), month, day, when, i,
                  suffix, kind[0] == 'l' ? " -> target" : "");
    lines.emplace_back(line);
  }
  return lines;
}

// As IIS sends it: directories and files, two- and four-digit years.
std::vector<std::string> MsDosListing() {
  std::vector<std::string> lines;
  lines.reserve(kLines);
  char line[160];
  for (std::size_t i = 0; i < kLines; ++i) {
    const unsigned month = 1 + static_cast<unsigned>(i % 12);
    const unsigned day = 1 + static_cast<unsigned>(i % 28);
    const unsigned year =
        i % 4 == 0 ? 1990 + static_cast<unsigned>(i % 35) : static_cast<unsigned>(i % 100);
    const unsigned hour = 1 + static_cast<unsigned>(i % 12);
    const char* half = i % 2 == 0 ? "AM" : "PM";
    if (i % 10 == 0) {
      std::snprintf(line, sizeof line,
                    "%02u-%02u-%02u  %02u:%02u%s       <DIR>          folder %zu", month, day, year,
                    hour, static_cast<unsigned>(i % 60), half, i);
    } else {
      std::snprintf(line, sizeof line, "%02u-%02u-%02u  %02u:%02u%s %20llu file%zu.dat", month, day,
                    year, hour, static_cast<unsigned>(i % 60), half,
                    static_cast<unsigned long long>(i * 104729ULL % 9000000000ULL), i);
    }
    lines.emplace_back(line);
  }
  return lines;
}

// The parser and status are new for each iteration, so no state carries over between passes. The
// accepted count does carry over: three iterations over a listing must give 3,000,000.
void ParseAll(benchmark::State& state, const std::vector<std::string>& lines) {
  std::size_t accepted = 0;
  for (auto _ : state) {
    nsFTP::CListingParser parser;
    nsFTP::CFTPFileStatus status;
    for (const std::string& line : lines) {
      accepted += parser.ParseLine(status, line) ? 1 : 0;
    }
    benchmark::DoNotOptimize(accepted);
  }
  if (accepted != state.iterations() * lines.size()) {
    state.SkipWithError("a generated line was rejected");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}

void BM_ParseUnixListing(benchmark::State& state) {
  // The framework may enter this function several times while it settles the iteration count; the
  // static spares rebuilding a million strings each time.
  static const std::vector<std::string> lines = UnixListing();
  ParseAll(state, lines);
}

void BM_ParseMsDosListing(benchmark::State& state) {
  static const std::vector<std::string> lines = MsDosListing();
  ParseAll(state, lines);
}

BENCHMARK(BM_ParseUnixListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMsDosListing)->Unit(benchmark::kMillisecond);

}  // namespace
