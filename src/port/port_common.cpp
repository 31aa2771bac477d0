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
