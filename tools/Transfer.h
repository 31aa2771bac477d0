// The progress line of a transfer.
#ifndef FTPBRIDGE_TOOLS_TRANSFER_H_
#define FTPBRIDGE_TOOLS_TRANSFER_H_

#include <cstdint>

#include "ftpbridge.h"

namespace cli {

// Draws a progress line on standard error (redrawn in place); total 0 or
// less when not known. The rate counts the bytes after done_at_start.
void DrawProgress(std::int64_t done, std::int64_t total, double seconds, bool finished,
                  std::int64_t done_at_start = 0);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_TRANSFER_H_
