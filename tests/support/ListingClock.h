// Fixes the clock every listing parser reads, for as long as it lives.
#ifndef FTPBRIDGE_TESTS_SUPPORT_LISTINGCLOCK_H_
#define FTPBRIDGE_TESTS_SUPPORT_LISTINGCLOCK_H_

#include <atomic>
#include <cstdint>
#include <ctime>

#include "listing/ListingParserTestHelper.h"

namespace ftptest {

// Seconds since 1970 of a UTC date and time, computed by the C library.
inline std::int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0,
                        int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&tm));
}

class FixedListingClock {
 public:
  explicit FixedListingClock(std::int64_t now) {
    Now().store(now);
    nsFTP::SetListingClockForTesting(&Read);
  }
  ~FixedListingClock() { nsFTP::SetListingClockForTesting(nullptr); }
  FixedListingClock(const FixedListingClock&) = delete;
  FixedListingClock& operator=(const FixedListingClock&) = delete;

  void Set(std::int64_t now) { Now().store(now); }

 private:
  static std::atomic<std::int64_t>& Now() {
    static std::atomic<std::int64_t> now{0};
    return now;
  }
  static std::int64_t Read() { return Now().load(); }
};

// The moment the listing examples are read at: 15 June 2025 12:00 UTC.
inline std::int64_t ExampleNow() { return Utc(2025, 6, 15, 12, 0); }

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_LISTINGCLOCK_H_
