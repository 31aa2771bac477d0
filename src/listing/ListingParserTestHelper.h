// A hook for tests only: production code never includes this header.
#ifndef FTPBRIDGE_LISTING_LISTINGPARSERTESTHELPER_H_
#define FTPBRIDGE_LISTING_LISTINGPARSERTESTHELPER_H_

#include <cstdint>

namespace nsFTP {

// The clock the listing parsers read to guess a year: seconds since
// 1970-01-01 00:00:00 UTC.
using ListingClockFunction = std::int64_t (*)();

// Replaces the clock of every parser (nullptr: the system clock again).
// Safe to call while other threads parse.
void SetListingClockForTesting(ListingClockFunction clock);

}  // namespace nsFTP

#endif  // FTPBRIDGE_LISTING_LISTINGPARSERTESTHELPER_H_
