// The parts of the platform layer that are the same everywhere: what the
// standard library already makes portable, and the loops around one
// platform call.
#include <algorithm>
#include <chrono>

#include "port/port.h"
#include "port/port_internal.h"

namespace port {

namespace {

// Waits for the whole time asked: a wait interrupted by a signal goes on for
// the time that remains.
int Wait(SocketHandle s, bool for_reading, int timeout_ms) {
  const int limit = std::max(timeout_ms, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  int remaining = limit;
  for (;;) {
    int r = internal::WaitOnce(s, for_reading, remaining);
    if (r >= 0) return r;
    if (LastSocketError() != kInterruptedError) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    remaining = left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }
}

const internal::SocketErrorEntry* FindSocketError(int code) {
  for (const internal::SocketErrorEntry& e : internal::SocketErrors()) {
    if (e.Code == code) return &e;
  }
  return nullptr;
}

}  // namespace

SocketErrorClass ClassifySocketError(int code) {
  const internal::SocketErrorEntry* e = FindSocketError(code);
  return e == nullptr ? SocketErrorClass::Other : e->Class;
}

const char* SocketErrorWords(int code) {
  const internal::SocketErrorEntry* e = FindSocketError(code);
  return e == nullptr ? "" : e->Words;
}

int WaitReadable(SocketHandle s, int timeout_ms) { return Wait(s, true, timeout_ms); }

int WaitWritable(SocketHandle s, int timeout_ms) { return Wait(s, false, timeout_ms); }

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Calendar arithmetic of the proleptic Gregorian calendar, the same on every
// platform (some systems' own conversion refuses times before 1970).
bool ToUtcFields(std::int64_t seconds, UtcFields* out) {
  using namespace std::chrono;
  // Beyond about year 30000 the calendar types would overflow.
  constexpr std::int64_t kLimit = 880000000000LL;
  if (seconds > kLimit || seconds < -kLimit) return false;
  sys_seconds t{std::chrono::seconds(seconds)};
  sys_days day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss<std::chrono::seconds> time(t - day);
  out->Year = static_cast<int>(ymd.year());
  out->Month = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  out->Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  out->Hour = static_cast<int>(time.hours().count());
  out->Minute = static_cast<int>(time.minutes().count());
  out->Second = static_cast<int>(time.seconds().count());
  return true;
}

}  // namespace port

namespace port {

bool NameIsUtf8(const char* name) {
  if (name == nullptr) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  bool wide = false;
  while (*p != 0) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    wide = true;
    int length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07u;
    } else {
      return false;  // a continuation byte, or a lead of an overlong form
    }
    for (int i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;  // also stops at the NUL
      code = (code << 6) | (p[i] & 0x3Fu);
    }
    const std::uint32_t shortest = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
    if (code < shortest || code > 0x10FFFF) return false;
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    p += length;
  }
  return wide;
}

}  // namespace port
