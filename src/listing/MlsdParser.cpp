/*
 * Splits a machine-listing line at its first space into facts and name, then walks the facts once,
 * with ApplyType, ParseTime and RenderMode reading the values. Broken structure makes the line
 * Malformed, whereas an unreadable size, time or mode is passed over and the entry survives. What
 * depends on several facts, the permissions and whether the entry is listed, is settled after the
 * walk. No state is kept between lines.
 */
#include "listing/MlsdParser.h"

#include <cstddef>
#include <optional>
#include <string>

#include "listing/ListingParser.h"
#include "port/Decimal.h"

namespace nsFTP {
namespace {

// ASCII only, so comparisons do not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// The entry type of a type fact's value; false for the folder itself and its
// parent.
bool ApplyType(CFTPFileStatus& status, std::string_view value) {
  // Returns before touching the status, so Kind is not set for these two.
  if (SameText(value, "cdir") || SameText(value, "pdir")) return false;
  if (SameText(value, "file")) {
    status.Kind = CFTPFileStatus::KindFile;
    status.TryRetr = true;
  } else if (SameText(value, "dir")) {
    status.Kind = CFTPFileStatus::KindFolder;
    status.TryCwd = true;
  } else if (StartsWithText(value, "OS.unix=slink") || StartsWithText(value, "OS.unix=symlink")) {
    // proftpd and pure-ftpd: "OS.unix=slink:target"; the target is not kept.
    status.Kind = CFTPFileStatus::KindLink;
    status.TryCwd = status.TryRetr = true;
  } else {
    // Other types are still listed, but nothing here suggests a CWD or RETR for them.
    status.Kind = CFTPFileStatus::KindOther;
  }
  return true;
}

// The month must be 1 to 12, as it indexes the table; ParseTime checks it first. February has 29
// days in 2000 but 28 in 1900.
std::uint64_t DaysInMonth(std::int64_t year, std::int64_t month) {
  static constexpr std::uint64_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool CMlsdParser::ParseTime(std::string_view text, std::int64_t& seconds) {
  if (text.size() < 14) return false;
  if (text.size() > 14) {
    // At a length of 15 this is an empty view, so a bare trailing dot is rejected.
    const std::string_view fraction = text.substr(15);
    if (text[14] != '.' || fraction.empty() || port::DecimalDigitRun(fraction) != fraction.size()) {
      return false;
    }
  }
  // Reads one fixed-width field and gives nothing unless it is a number from low to high.
  const auto field = [&](std::size_t at, std::size_t width, std::uint64_t low,
                         std::uint64_t high) -> std::optional<std::int64_t> {
    const std::optional<std::uint64_t> value = port::ReadDecimal(text.substr(at, width), high);
    if (!value || *value < low) return std::nullopt;
    return static_cast<std::int64_t>(*value);
  };
  const std::optional<std::int64_t> year = field(0, 4, 0, 9999);
  const std::optional<std::int64_t> month = field(4, 2, 1, 12);
  // Must come before the day is read, because DaysInMonth needs a valid month: with 20230229 the
  // day's upper limit is 28, and 29 fails.
  if (!year || !month) return false;
  const std::optional<std::int64_t> day = field(6, 2, 1, DaysInMonth(*year, *month));
  // 60: a leap second.
  const std::optional<std::int64_t> hour = field(8, 2, 0, 23);
  const std::optional<std::int64_t> minute = field(10, 2, 0, 59);
  const std::optional<std::int64_t> second = field(12, 2, 0, 60);
  if (!day || !hour || !minute || !second) return false;
  // Written only when the whole text is valid. A leap second runs into the next minute:
  // 20161231235960 gives 1483228800, the same as 20170101000000.
  seconds = CListingParser::DateToSeconds(*year, *month - 1, *day) + *hour * 3600 + *minute * 60 +
            *second;
  return true;
}

bool CMlsdParser::RenderMode(std::string_view text, std::string& permissions) {
  // Seven octal digits are 21 bits, so mode cannot overflow. Longer values such as 100644 are
  // accepted, and the bits above the low twelve have no effect.
  if (text.empty() || text.size() > 7) return false;
  unsigned mode = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return false;
    mode = mode * 8 + static_cast<unsigned>(c - '0');
  }
  permissions.assign("rwxrwxrwx");
  for (int bit = 0; bit < 9; ++bit) {
    // Bit 0 tests 0400, the owner's read right, and bit 8 tests 0001: 755 gives rwxr-xr-x.
    if ((mode & (0400u >> bit)) == 0) permissions[static_cast<std::size_t>(bit)] = '-';
  }
  // Set-user-id, set-group-id and sticky show in the execute columns.
  const struct {
    unsigned Bit;
    std::size_t Column;
    char WithExecute;
    char WithoutExecute;
  } specials[] = {{04000, 2, 's', 'S'}, {02000, 5, 's', 'S'}, {01000, 8, 't', 'T'}};
  for (const auto& s : specials) {
    if ((mode & s.Bit) == 0) continue;
    // Runs after the loop above because it needs to know whether the column still holds an x: 4755
    // gives rwsr-xr-x, 1644 gives rw-r--r-T.
    permissions[s.Column] = permissions[s.Column] == 'x' ? s.WithExecute : s.WithoutExecute;
  }
  return true;
}

CMlsdParser::Outcome CMlsdParser::ParseLine(CFTPFileStatus& status, std::string_view line) {
  status.Reset();
  // Only the first space separates, so later ones stay in the name.
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space + 1 >= line.size()) return Malformed;
  const std::string_view name = line.substr(space + 1);
  // No entry can be reached under a name that holds a NUL.
  if (name.find('\0') != std::string_view::npos) return Malformed;
  const std::string_view facts = line.substr(0, space);
  // Every fact ends with its ';' before the space.
  if (!facts.empty() && facts.back() != ';') return Malformed;

  bool listed = true;
  bool have_mode = false;
  std::string_view perm;
  std::size_t begin = 0;
  while (begin < facts.size()) {
    // Always finds a ';', since the facts were checked to end with one.
    const std::size_t end = facts.find(';', begin);
    const std::string_view fact = facts.substr(begin, end - begin);
    begin = end + 1;
    const std::size_t equals = fact.find('=');
    // This also rejects an empty fact, as in ";;", but an empty value passes.
    if (equals == std::string_view::npos || equals == 0) return Malformed;
    const std::string_view fact_name = fact.substr(0, equals);
    const std::string_view value = fact.substr(equals + 1);
    if (SameText(fact_name, "type")) {
      listed = ApplyType(status, value);
    } else if (SameText(fact_name, "size") || SameText(fact_name, "sizd")) {
      if (const std::optional<std::int64_t> size = port::ReadDecimalSize(value)) {
        status.Size = *size;
        status.SizeKind = CFTPFileStatus::SizeInOctets;
      }
    } else if (SameText(fact_name, "modify")) {
      std::int64_t seconds = 0;
      if (ParseTime(value, seconds)) {
        status.Time = seconds;
        status.TimeKind = CFTPFileStatus::TimeExact;
      }
    } else if (SameText(fact_name, "perm")) {
      // Held back until the walk is over, because UNIX.mode takes precedence wherever it stands in
      // the line.
      perm = value;
    } else if (SameText(fact_name, "UNIX.mode")) {
      have_mode = RenderMode(value, status.Permissions);
    } else if (SameText(fact_name, "unique")) {
      status.Id.assign(value);
      status.IdKind = CFTPFileStatus::IdUnique;
    }
  }
  // RenderMode leaves its output alone when it fails, so an unreadable mode falls back to perm, or
  // to nothing when that is missing too.
  if (!have_mode) status.Permissions.assign(perm);
  status.Name.assign(name);
  // "." and ".." are the folder itself and its parent whatever the type
  // fact says.
  if (name == "." || name == "..") listed = false;
  return listed ? Entry : Skipped;
}

}  // namespace nsFTP
