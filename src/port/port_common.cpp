// The parts of the platform layer that the standard library already makes
// the same everywhere.
#include "port/port.h"

#include <chrono>

namespace port {

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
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
