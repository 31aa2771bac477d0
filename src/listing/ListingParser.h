#ifndef FTPBRIDGE_LISTING_LISTINGPARSER_H_
#define FTPBRIDGE_LISTING_LISTINGPARSER_H_

#include <cstdint>
#include <string_view>

#include "listing/FTPFileStatus.h"

namespace nsFTP {

// Turns one line of a LIST reply into a CFTPFileStatus. Understands EPLF,
// UNIX-style long listings (the common eight-column form and the form with
// two number columns after the date), VMS-style and MS-DOS-style lines.
// Dates and times are read as if the server's clock were UTC. A parser lives
// for one listing and is used by one thread.
class CListingParser {
 public:
  CListingParser();

  // True when the line (without its terminator) was understood; status then
  // holds what it says. On false status is to be discarded.
  bool ParseLine(CFTPFileStatus& status, std::string_view line);

  // strtoul-like reading of a whole column in 32 bits: leading white space,
  // one sign, digits; an overflowing run gives 4294967295 whatever its sign,
  // "-" negates modulo 2^32 otherwise, and the 32 bits read as signed.
  // numeric is true when the whole text was consumed (also for "").
  static std::int32_t ParseNumber(std::string_view text, bool& numeric);
  static std::int32_t ParseNumber(std::string_view text);
  // A size column: digits only, at most INT64_MAX (port::ReadDecimal);
  // anything else is no size: -1, numeric false.
  static std::int64_t ParseSize(std::string_view text, bool& numeric);
  // 0 to 11 for a three-letter English month name in any case, else -1.
  static std::int32_t MonthIndex(std::string_view text);
  static bool IsUnixTypeChar(char c);
  // Seconds from 1970-01-01 00:00 UTC to 00:00 UTC of the date (month 0 to
  // 11). Days outside a month's length run on into the next months.
  static std::int64_t DateToSeconds(std::int64_t year, std::int64_t month, std::int64_t day);
  // Gregorian UTC year of the moment seconds after 1970-01-01 00:00 UTC.
  static std::int64_t YearOfSeconds(std::int64_t seconds);
  // DateToSeconds of the date in the year that makes it less than 350 days
  // old, or else the nearest one in the future.
  std::int64_t GuessDate(std::int64_t month, std::int64_t day);

  // Platform time value of 1970-01-01 00:00:00 UTC, negated: added to every
  // Time the parser computes (0 where time values count from 1970).
  std::int64_t Base;
  // UTC year of the clock, -1 until GuessDate first needs it.
  std::int32_t CurrentYear = -1;

 private:
  bool ParseEplf(CFTPFileStatus& status, std::string_view line);
  bool ParseUnix(CFTPFileStatus& status, std::string_view line);
  bool ParseVms(CFTPFileStatus& status, std::string_view line);
  bool ParseMsDos(CFTPFileStatus& status, std::string_view line);
  static void TrimUnixName(std::string_view line, std::string& name);
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_LISTING_LISTINGPARSER_H_
