/*
 * Recognises four LIST layouts by a line's first byte, or by a semicolon in it, and hands the line
 * to the parser for that layout. Those parsers write into the status while they scan, so a false
 * result can leave it partly filled. Text columns become values through ParseNumber, ParseSize and
 * MonthIndex, dates become seconds through DateToSeconds, and Base shifts computed times to the
 * platform's time zero. Only the UNIX layout consults the clock, when a date shows a time of day
 * instead of a year; GuessDate then keeps the clock's year in CurrentYear for later lines.
 */
#include "listing/ListingParser.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>

#include "listing/ListingParserTestHelper.h"
#include "port/Decimal.h"
#include "port/port.h"

namespace nsFTP {
namespace {

std::atomic<ListingClockFunction> g_clock{nullptr};

std::int64_t Now() {
  // Loaded once, so the null test and the call see the same pointer even if another thread resets
  // the clock in between.
  ListingClockFunction clock = g_clock.load(std::memory_order_acquire);
  return clock != nullptr ? clock() : port::NowSeconds();
}

constexpr std::int64_t kSecondsPerDay = 86400;
// A date without a year is taken to be at most this old.
constexpr std::int64_t kGuessWindow = 350 * kSecondsPerDay;

bool IsDigit(char c) { return port::IsDecimalDigit(c); }

// Positions within one line, for the layouts that reject a line as soon as
// a scan runs off its end. Every move answers whether the line goes on.
struct Cursor {
  std::string_view Line;
  std::size_t Pos = 0;

  bool More() const { return Pos < Line.size(); }
  // Needs Pos inside Line, so it may follow only a move that answered true.
  char Current() const { return Line[Pos]; }
  // Stays put when already on c, so an empty field gives an empty Since and not a failure.
  bool ScanTo(char c) {
    while (More() && Line[Pos] != c) ++Pos;
    return More();
  }
  bool ScanToEither(char a, char b) {
    while (More() && Line[Pos] != a && Line[Pos] != b) ++Pos;
    return More();
  }
  // Also succeeds when there is no c to skip, as long as the line goes on.
  bool Skip(char c) {
    while (More() && Line[Pos] == c) ++Pos;
    return More();
  }
  bool Step() {
    ++Pos;
    return More();
  }
  std::string_view Since(std::size_t begin) const { return Line.substr(begin, Pos - begin); }
};

// The next column of a UNIX-style line at or after pos: a run of non-space
// bytes ended by a space. A run that ends the line is no column. On success
// pos is left on the ending space.
bool NextColumn(std::string_view line, std::size_t& pos, std::string_view& column) {
  const std::size_t size = line.size();
  const char* data = line.data();
  while (pos < size && data[pos] == ' ') ++pos;
  if (pos >= size) return false;
  const void* space = std::memchr(data + pos, ' ', size - pos);
  if (space == nullptr) {
    pos = size;
    return false;
  }
  const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(space) - data);
  column = line.substr(pos, end - pos);
  pos = end;
  return true;
}

}  // namespace

void SetListingClockForTesting(ListingClockFunction clock) {
  // Release pairs with the acquire in Now: a thread that sees the new pointer also sees what was
  // written before it was set.
  g_clock.store(clock, std::memory_order_release);
}

CListingParser::CListingParser() {
  port::UtcFields epoch{1970, 0, 1, 0, 0, 0};
  port::ToUtcFields(0, &epoch);
  // The fields describe the platform's time zero, so Base is the distance from there to
  // 1970-01-01. A zero of 1970 gives 0; a zero of 1904-01-01 would give 2082844800.
  Base = -(DateToSeconds(epoch.Year, epoch.Month, epoch.Day) + std::int64_t{epoch.Hour} * 3600 +
           std::int64_t{epoch.Minute} * 60 + epoch.Second);
}

std::int32_t CListingParser::ParseNumber(std::string_view text, bool& numeric) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view rest = text.substr(i);
  const std::size_t run = port::DecimalDigitRun(rest);
  // Without digits the value is 0, and only the empty text still counts as numeric; a lone "-" or
  // blanks do not.
  if (run == 0) {
    numeric = text.empty();
    return 0;
  }
  // Trailing bytes spoil only the flag, not the value: "12abc" gives 12 with numeric false.
  numeric = run == rest.size();
  const std::optional<std::uint64_t> value =
      port::ReadDecimal(rest.substr(0, run), std::numeric_limits<std::uint32_t>::max());
  if (!value) return -1;  // saturated: all 32 bits set, whatever the sign
  std::uint32_t bits = static_cast<std::uint32_t>(*value);
  // Unsigned negation wraps by definition: "-5" becomes 4294967291, which reads as -5 once signed.
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

std::int32_t CListingParser::ParseNumber(std::string_view text) {
  bool numeric = false;
  return ParseNumber(text, numeric);
}

std::int64_t CListingParser::ParseSize(std::string_view text, bool& numeric) {
  const std::optional<std::int64_t> size = port::ReadDecimalSize(text);
  numeric = size.has_value();
  return size.value_or(-1);
}

std::int32_t CListingParser::MonthIndex(std::string_view text) {
  static constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  // Exactly three bytes: "June" is no month, and ParseUnix would go on searching past it.
  if (text.size() != 3) return -1;
  char lower[3];
  for (int i = 0; i < 3; ++i) {
    const char c = text[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (std::int32_t m = 0; m < 12; ++m) {
    if (kMonths[m][0] == lower[0] && kMonths[m][1] == lower[1] && kMonths[m][2] == lower[2]) {
      return m;
    }
  }
  return -1;
}

// ParseUnix accepts lines of all these types, but marks only '-', 'd' and 'l' as worth a RETR or
// CWD.
bool CListingParser::IsUnixTypeChar(char c) {
  switch (c) {
    case '-':
    case 'b':
    case 'c':
    case 'd':
    case 'l':
    case 'p':
    case 's': return true;
    default: return false;
  }
}

// Days are counted in cycles that start on 1 March, so the leap day is the
// last day of its year: 4-year, 100-year and 400-year cycles, anchored at
// 2000-03-01 (day 11017 after 1970-01-01).
std::int64_t CListingParser::DateToSeconds(std::int64_t year, std::int64_t month,
                                           std::int64_t day) {
  std::int64_t m;
  // Months are renumbered from March = 0 to February = 11; January and February belong to the year
  // that began the March before.
  if (month >= 2) {
    m = month - 2;
  } else {
    m = month + 10;
    year -= 1;
  }
  // Zero-based day since 1 March, in integer arithmetic: 1 March gives 5 / 10 = 0, 1 April 311 /
  // 10 = 31, 1 January 3065 / 10 = 306.
  std::int64_t r = (306 * m + 10 * day - 5) / 10;
  if (r == 365) {
    // 29 February 2000 arrives as year 1999, day 365, and leaves as year 1996, day 1460, the last
    // day of a four-year cycle.
    year -= 3;
    r = 1460;
  } else {
    r += 365 * (year % 4);
  }
  year /= 4;
  r += 1461 * (year % 25);
  year /= 25;
  if (r == 36524) {
    // The same step for the 400-year cycle: for 29 February 2000, r is 1460 + 1461 * 24 = 36524,
    // and century 19 becomes 16 with r at its last day, 146096.
    year -= 3;
    r = 146096;
  } else {
    r += 36524 * (year % 4);
  }
  year /= 4;
  // The year is now a count of 400-year cycles, 5 being the one that starts in 2000. For
  // 1970-01-01 r is 135080 and the count 4, so days is 135080 - 146097 + 11017 = 0.
  const std::int64_t days = r + 146097 * (year - 5) + 11017;
  return days * kSecondsPerDay;
}

std::int64_t CListingParser::YearOfSeconds(std::int64_t seconds) {
  std::int64_t days = seconds / kSecondsPerDay;
  // Division truncates toward zero, so moments before 1970 need one day less: second -1 belongs to
  // day -1, 31 December 1969.
  if (seconds % kSecondsPerDay < 0) --days;
  // Civil date from a day count, with eras of 400 years starting 0000-03-01.
  const std::int64_t z = days + 719468;
  // Rounds down for negative z too, which keeps the day within the era between 0 and 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives the year of the era, 0 to
  // 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March = 0. Day 0 of 1970 has doy 306 and so mp 10, January, which moves
  // year 1969 on to 1970.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t year = yoe + era * 400;
  return mp >= 10 ? year + 1 : year;  // January and February of the next year
}

std::int64_t CListingParser::GuessDate(std::int64_t month, std::int64_t day) {
  // Removes the platform offset, so now compares directly with what DateToSeconds returns.
  const std::int64_t now = Now() - Base;
  if (CurrentYear == -1) {
    CurrentYear = static_cast<std::int32_t>(YearOfSeconds(now));
  }
  std::int64_t t = 0;
  // Starts a year back and takes the first year that is recent enough. On 15 June 2024, "Jul 10"
  // is 341 days old in 2023 and stays there, while "Jun 20" would be 361 days old and becomes
  // 2024, five days ahead. The upper bound only ends the loop for days so far off that no year
  // fits.
  for (std::int64_t year = std::int64_t{CurrentYear} - 1; year < std::int64_t{CurrentYear} + 100;
       ++year) {
    t = DateToSeconds(year, month, day);
    if (now - t < kGuessWindow) return t;
  }
  return t;
}

bool CListingParser::ParseLine(CFTPFileStatus& status, std::string_view line) {
  status.Reset();
  // TrimUnixName reads line[1] unchecked and relies on this.
  if (line.size() < 2) return false;
  if (line[0] == '+') return ParseEplf(status, line);
  if (IsUnixTypeChar(line[0])) return ParseUnix(status, line);
  // Tested before the leading digit, because a VMS file name can begin with a digit as well.
  if (line.find(';') != std::string_view::npos) return ParseVms(status, line);
  if (IsDigit(line[0])) return ParseMsDos(status, line);
  return false;
}

// +fact,fact,...TABname. A fact counts only once its comma is reached.
bool CListingParser::ParseEplf(CFTPFileStatus& status, std::string_view line) {
  const std::size_t tab = line.find('\t', 1);
  if (tab == std::string_view::npos) return false;
  std::size_t start = 1;
  for (std::size_t i = 1; i < tab; ++i) {
    if (line[i] != ',') continue;
    const std::string_view fact = line.substr(start, i - start);
    start = i + 1;
    // An empty fact has no letter to switch on and no value to cut off.
    if (fact.empty()) continue;
    const std::string_view value = fact.substr(1);
    bool numeric = false;
    switch (fact[0]) {
      case '/':
        // The folder wins in either order: it overwrites the kind an earlier 'r' set, and a later
        // 'r' sees TryCwd and leaves the kind alone.
        status.TryCwd = true;
        status.Kind = CFTPFileStatus::KindFolder;
        break;
      case 'r':
        status.TryRetr = true;
        if (!status.TryCwd) status.Kind = CFTPFileStatus::KindFile;
        break;
      case 's': {
        const std::int64_t size = ParseSize(value, numeric);
        status.SizeKind = CFTPFileStatus::SizeInOctets;
        status.Size = numeric ? size : -1;
        break;
      }
      case 'm':
        status.TimeKind = CFTPFileStatus::TimeExact;
        // The cast undoes the signed reading: "m3000000000" comes back from ParseNumber as
        // -1294967296 and is 3000000000 again here, so times past January 2038 work up to the
        // 32-bit limit.
        status.Time = Base + static_cast<std::uint32_t>(ParseNumber(value));
        break;
      case 'i':
        status.IdKind = CFTPFileStatus::IdUnique;
        status.Id.assign(value);
        break;
      default: break;
    }
  }
  status.Name.assign(line.substr(tab + 1));
  return true;
}

// permissions links [owner] [group] size month day time-or-year
// [flag number] name. The owner is absent when the link column reads like
// "folder"; the two number columns are taken only when both are numeric and
// a name follows them.
bool CListingParser::ParseUnix(CFTPFileStatus& status, std::string_view line) {
  switch (line[0]) {
    case '-':
      status.TryRetr = true;
      status.Kind = CFTPFileStatus::KindFile;
      break;
    case 'd':
      status.TryCwd = true;
      status.Kind = CFTPFileStatus::KindFolder;
      break;
    case 'l':
      // The line does not tell whether the target is a folder or a file, so both are worth trying.
      status.TryCwd = status.TryRetr = true;
      status.Kind = CFTPFileStatus::KindLink;
      break;
    default: break;
  }

  std::size_t pos = 0;
  std::string_view column;
  bool numeric = false;

  if (!NextColumn(line, pos, column)) return false;
  status.Attributes.assign(column);

  if (!NextColumn(line, pos, column)) return false;
  status.LinkCountText.assign(column);
  const std::int32_t link_count = ParseNumber(column);
  // In this form the column is a word, not a count, and ParseNumber has read "folder" as 0.
  const bool owner_absent = column.size() == 6 && column[0] == 'f';

  if (!owner_absent) {
    if (!NextColumn(line, pos, column)) return false;
    status.Owner.assign(column);
  }

  if (!NextColumn(line, pos, column)) return false;
  // This column may be the group or, where there is none, already the size. A numeric group is
  // first taken for a size and then replaced in the loop below, leaving Group unset.
  std::int64_t size = ParseSize(column, numeric);
  if (!numeric) {
    size = -1;
    status.Group.assign(column);
  }

  std::int32_t month = -1;
  // The month name is the anchor: the column right before it has the last word on the size. With
  // "disk 8, 1 Jan" the group is disk, "8," resets the size to -1 and "1" sets it to 1.
  while (month < 0) {
    if (!NextColumn(line, pos, column)) return false;
    month = MonthIndex(column);
    if (month < 0) {
      size = ParseSize(column, numeric);
      if (!numeric) size = -1;
    }
  }

  if (!NextColumn(line, pos, column)) return false;
  const std::int32_t day = ParseNumber(column);

  if (!NextColumn(line, pos, column)) return false;
  const std::size_t length = column.size();
  const bool short_time = length == 4 && column[1] == ':';  // 9:05
  const bool long_time = length == 5 && column[2] == ':';   // 10:15
  if (short_time || long_time) {
    const std::size_t colon = short_time ? 1 : 2;
    const std::int64_t hour = ParseNumber(column.substr(0, colon));
    const std::int64_t minute = ParseNumber(column.substr(colon + 1, 2));
    status.TimeKind = CFTPFileStatus::TimeToMinute;
    // A time of day stands in place of the year, so the year has to be guessed from the clock.
    status.Time = Base + GuessDate(month, day) + hour * 3600 + minute * 60;
  } else {
    // Too short for a four-digit year and not a time.
    if (length < 4) return false;
    const std::int32_t year = ParseNumber(column);
    status.TimeKind = CFTPFileStatus::TimeToDay;
    status.Time = Base + DateToSeconds(year, month, day);
  }

  // pos is on the space that ends the time-or-year column.
  const std::size_t name_without_numbers = pos + 1;
  // Looks ahead on a copy, so pos still marks the start of the name if the two columns turn out to
  // belong to it.
  std::size_t ahead = pos;
  std::string_view flag;
  std::string_view number;
  bool flag_numeric = false;
  bool number_numeric = false;
  if (NextColumn(line, ahead, flag) && NextColumn(line, ahead, number) && ahead + 1 < line.size()) {
    const std::int32_t flag_value = ParseNumber(flag, flag_numeric);
    const std::int32_t number_value = ParseNumber(number, number_numeric);
    if (flag_numeric && number_numeric) {
      status.ExtraFlag = flag_value != 0;
      status.ExtraNumber = number_value;
      pos = ahead;
    }
  }
  // The name starts exactly one byte after pos; further spaces are kept as part of it, which is
  // how TrimUnixName can see an indent.
  if (pos + 1 >= line.size()) return false;
  status.Name.assign(line.substr(pos + 1));
  // The numbers may really be part of the name, so both readings are kept: "0 42 report.txt" gives
  // Name "report.txt" and OtherName "0 42 report.txt".
  if (pos + 1 != name_without_numbers) {
    status.OtherName.assign(line.substr(name_without_numbers));
    TrimUnixName(line, status.OtherName);
  }

  status.Size = size;
  status.LinkCount = link_count;
  status.SizeKind = CFTPFileStatus::SizeInOctets;
  TrimUnixName(line, status.Name);
  return true;
}

// A link's name ends before its " -> target"; some servers indent names of
// lines with a short permission column by three spaces.
void CListingParser::TrimUnixName(std::string_view line, std::string& name) {
  if (line[0] == 'l') {
    const std::size_t arrow = name.find(" -> ");
    if (arrow != std::string::npos) name.resize(arrow);
  }
  // The length test keeps a name of just three spaces from becoming empty.
  if ((line[1] == ' ' || line[1] == '[') && name.size() > 3 && name.compare(0, 3, "   ") == 0) {
    name.erase(0, 3);
  }
}

// NAME.EXT;VERSION blocks DD-MON-YYYY HH:MM[:SS] ...
bool CListingParser::ParseVms(CFTPFileStatus& status, std::string_view line) {
  const std::size_t semicolon = line.find(';');
  std::string_view name = line.substr(0, semicolon);
  // At least one byte must precede the extension: "PROJ.DIR;1" is the folder PROJ, while ".DIR;1"
  // is a file. The match is case-sensitive.
  if (semicolon > 4 && name.substr(semicolon - 4) == ".DIR") {
    name.remove_suffix(4);
    status.TryCwd = true;
    status.Kind = CFTPFileStatus::KindFolder;
  } else {
    status.TryRetr = true;
    status.Kind = CFTPFileStatus::KindFile;
  }
  status.Name.assign(name);

  Cursor c{line, semicolon};
  // Passes over the version and the blocks column, ending on the first byte of the date.
  if (!c.ScanTo(' ') || !c.Skip(' ') || !c.ScanTo(' ') || !c.Skip(' ')) return false;

  std::size_t begin = c.Pos;
  if (!c.ScanTo('-')) return false;
  const std::int64_t day = ParseNumber(c.Since(begin));
  if (!c.Skip('-')) return false;

  begin = c.Pos;
  if (!c.ScanTo('-')) return false;
  const std::int32_t month = MonthIndex(c.Since(begin));
  if (month < 0 || !c.Skip('-')) return false;

  begin = c.Pos;
  if (!c.ScanTo(' ')) return false;
  const std::int64_t year = ParseNumber(c.Since(begin));
  if (!c.Skip(' ')) return false;

  begin = c.Pos;
  if (!c.ScanTo(':')) return false;
  const std::int64_t hour = ParseNumber(c.Since(begin));
  if (!c.Skip(':')) return false;

  begin = c.Pos;
  // Seconds are not read, but the minutes must be followed by something: a line that ends right
  // after them is rejected.
  if (!c.ScanToEither(':', ' ')) return false;
  const std::int64_t minute = ParseNumber(c.Since(begin));

  status.TimeKind = CFTPFileStatus::TimeToMinute;
  status.Time = Base + DateToSeconds(year, month, day) + hour * 3600 + minute * 60;
  return true;
}

// MM-DD-YY[YY] HH:MM{AM|PM} {<DIR>|size} name
bool CListingParser::ParseMsDos(CFTPFileStatus& status, std::string_view line) {
  Cursor c{line, 0};

  if (!c.ScanTo('-')) return false;
  const std::int64_t month = ParseNumber(c.Since(0));
  if (!c.Skip('-')) return false;

  std::size_t begin = c.Pos;
  if (!c.ScanTo('-')) return false;
  const std::int64_t day = ParseNumber(c.Since(begin));
  if (!c.Skip('-')) return false;

  begin = c.Pos;
  if (!c.ScanTo(' ')) return false;
  std::int64_t year = ParseNumber(c.Since(begin));
  // 5 becomes 2005 and 99 becomes 1999; a four-digit year matches neither test, and 2005 is past
  // the second one.
  if (year < 50) year += 2000;
  if (year < 1000) year += 1900;
  if (!c.Skip(' ')) return false;

  begin = c.Pos;
  if (!c.ScanTo(':')) return false;
  std::int64_t hour = ParseNumber(c.Since(begin));
  if (!c.Skip(':')) return false;

  begin = c.Pos;
  if (!c.ScanToEither('A', 'P')) return false;
  const std::int64_t minute = ParseNumber(c.Since(begin));

  // 12 counts as 0 before the PM half is added: 12:30AM is 00:30 and 12:30PM is 12:30.
  if (hour == 12) hour = 0;
  if (c.Current() == 'A' && !c.Step()) return false;
  if (c.Current() == 'P') {
    hour += 12;
    if (!c.Step()) return false;
  }
  // The M is optional, so "9:05P" reads like "9:05PM".
  if (c.Current() == 'M' && !c.Step()) return false;
  if (!c.Skip(' ')) return false;

  if (c.Current() == '<') {
    status.TryCwd = true;
    status.Kind = CFTPFileStatus::KindFolder;
    if (!c.ScanTo(' ')) return false;
  } else {
    begin = c.Pos;
    if (!c.ScanTo(' ')) return false;
    bool numeric = false;
    const std::int64_t size = ParseSize(c.Since(begin), numeric);
    status.Size = numeric ? size : -1;
    status.SizeKind = CFTPFileStatus::SizeInOctets;
    status.TryRetr = true;
    status.Kind = CFTPFileStatus::KindFile;
  }
  // Leading spaces of the name are lost here, and a line with no name fails.
  if (!c.Skip(' ')) return false;
  status.Name.assign(line.substr(c.Pos));

  status.TimeKind = CFTPFileStatus::TimeToMinute;
  // The month column counts from 1, DateToSeconds from 0.
  status.Time = Base + DateToSeconds(year, month - 1, day) + hour * 3600 + minute * 60;
  return true;
}

}  // namespace nsFTP
