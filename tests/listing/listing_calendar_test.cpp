// Calendar arithmetic of the parser against the C library's, and the year
// guessed for dates given without one.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "support/ListingClock.h"
#include "listing/ListingParser.h"

namespace {

using ftptest::Utc;
using nsFTP::CListingParser;

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

TEST(ListingCalendar, DateToSecondsMatchesTimegmForEveryDayOf1900To2100) {
  int mismatches = 0;
  for (int year = 1900; year <= 2100; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= DaysInMonth(year, month); ++day) {
        const std::int64_t expected = Utc(year, month, day);
        const std::int64_t got = CListingParser::DateToSeconds(year, month - 1, day);
        if (got != expected && ++mismatches <= 5) {
          ADD_FAILURE() << year << "-" << month << "-" << day << ": " << got << " instead of "
                        << expected;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ListingCalendar, DateToSecondsRunsOverMonthEnds) {
  EXPECT_EQ(CListingParser::DateToSeconds(2025, 2, 0), Utc(2025, 3, 1));
  EXPECT_EQ(CListingParser::DateToSeconds(2025, 0, 32), Utc(2025, 2, 1));
  // 29 February of a common year is the leap day of its four-year cycle.
  EXPECT_EQ(CListingParser::DateToSeconds(2025, 1, 29), Utc(2024, 2, 29));
}

TEST(ListingCalendar, YearOfSecondsTurnsAtEveryNewYear) {
  for (int year = 1900; year <= 2100; ++year) {
    const std::int64_t start = Utc(year, 1, 1);
    EXPECT_EQ(CListingParser::YearOfSeconds(start), year);
    EXPECT_EQ(CListingParser::YearOfSeconds(start - 1), year - 1) << year;
    EXPECT_EQ(CListingParser::YearOfSeconds(Utc(year, 12, 31, 23, 59, 59)), year);
  }
}

// Times of parsed lines count seconds from 1970-01-01 00:00 UTC.
TEST(ListingCalendar, ParsedTimesCountFrom1970) {
  const struct {
    const char* line;
    std::int64_t time;
  } cases[] = {
      {"-rw-r--r-- 1 a b 6 Jan 01 1970 epoch", 0},
      {"-rw-r--r-- 1 a b 6 Feb 13 2009 later", Utc(2009, 2, 13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CListingParser parser;
    nsFTP::CFTPFileStatus status;
    ASSERT_TRUE(parser.ParseLine(status, c.line));
    EXPECT_EQ(status.Time, c.time);
  }
}

TEST(ListingCalendar, GuessDatePicksTheYear) {
  struct Case {
    std::int64_t Now;
    int Month, Day;  // 1-based month
    int Year;
  };
  const std::int64_t june15 = ftptest::ExampleNow();
  const Case cases[] = {
      {june15, 7, 1, 2024},   // 349.5 days back
      {june15, 6, 30, 2025},  // 350.5 days back: too old, so this year
      {june15, 6, 20, 2025},  // five days ahead
      {june15, 6, 15, 2025},
      {june15, 1, 1, 2025},
      {june15, 12, 31, 2024},
      // 350 days exactly is too old; a second less is not.
      {Utc(2024, 6, 30) + 350 * 86400, 6, 30, 2025},
      {Utc(2024, 6, 30) + 350 * 86400 - 1, 6, 30, 2024},
      // Just after New Year: late December is last year's.
      {Utc(2026, 1, 2, 8, 0), 12, 31, 2025},
      {Utc(2026, 1, 2, 8, 0), 1, 5, 2026},
  };
  ftptest::FixedListingClock clock(0);
  for (const Case& c : cases) {
    clock.Set(c.Now);
    CListingParser parser;
    EXPECT_EQ(parser.GuessDate(c.Month - 1, c.Day), Utc(c.Year, c.Month, c.Day))
        << c.Month << "/" << c.Day << " at " << c.Now;
  }
}

// The year is taken once per parser; the clock itself is read on every call.
TEST(ListingCalendar, GuessDateKeepsTheYearButReadsTheClockAfresh) {
  ftptest::FixedListingClock clock(ftptest::ExampleNow());
  CListingParser parser;
  EXPECT_EQ(parser.CurrentYear, -1);
  EXPECT_EQ(parser.GuessDate(6, 1), Utc(2024, 7, 1));
  EXPECT_EQ(parser.CurrentYear, 2025);
  clock.Set(Utc(2025, 7, 2));
  EXPECT_EQ(parser.GuessDate(6, 1), Utc(2025, 7, 1));
  // With the clock set back, the search still starts at 2024.
  clock.Set(Utc(2020, 3, 1));
  EXPECT_EQ(parser.GuessDate(0, 1), Utc(2024, 1, 1));
  EXPECT_EQ(parser.CurrentYear, 2025);
  EXPECT_EQ(CListingParser().GuessDate(0, 1), Utc(2020, 1, 1));
}

}  // namespace
