// The few POSIX C functions that the tests use and Windows lacks, for the
// Windows build of the tests (given to every test source with -include).
#ifndef FTPBRIDGE_TESTS_SUPPORT_WIN32_POSIX_COMPAT_H_
#define FTPBRIDGE_TESTS_SUPPORT_WIN32_POSIX_COMPAT_H_

// 64-bit off_t, as the tests expect of POSIX.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <direct.h>
#include <errno.h>
#include <process.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// The C runtime's truncate takes a 32-bit length.
#define truncate(...) truncate64(__VA_ARGS__)

#ifdef __cplusplus
#include <atomic>
#include <chrono>

// Makes a new folder from a name ending in XXXXXX, as on POSIX.
inline char* mkdtemp(char* pattern) {
  std::size_t n = strlen(pattern);
  if (n < 6 || strcmp(pattern + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static std::atomic<unsigned long long> counter{0};
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    unsigned long long v = static_cast<unsigned long long>(
                               std::chrono::steady_clock::now().time_since_epoch().count()) *
                               31 +
                           static_cast<unsigned long long>(_getpid()) * 7919 + counter++;
    for (int i = 0; i < 6; ++i, v /= 36) pattern[n - 6 + i] = kDigits[v % 36];
    if (_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// As POSIX timegm, for every year (the C runtime's _mkgmtime stops at 1970);
// fields beyond their range carry over.
inline time_t timegm(struct tm* tm) {
  long long year = 1900LL + tm->tm_year + tm->tm_mon / 12;
  int month = tm->tm_mon % 12;
  if (month < 0) {
    month += 12;
    --year;
  }
  // Days from 1970-01-01 to the first of the month (proleptic Gregorian).
  long long y = month < 2 ? year - 1 : year;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long mp = (month + 10) % 12;  // March is 0
  long long doy = (153 * mp + 2) / 5;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long long days = era * 146097 + doe - 719468 + (tm->tm_mday - 1);
  return static_cast<time_t>(days * 86400 + tm->tm_hour * 3600LL + tm->tm_min * 60LL + tm->tm_sec);
}
#endif

#endif  // FTPBRIDGE_TESTS_SUPPORT_WIN32_POSIX_COMPAT_H_
