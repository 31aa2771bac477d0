// Following a background transfer of the library to its end.
#ifndef FTPBRIDGE_TOOLS_TRANSFER_H_
#define FTPBRIDGE_TOOLS_TRANSFER_H_

#include <cstdint>

#include "ftpbridge.h"

namespace cli {

struct TransferOutcome {
  std::int32_t Status = -1;  // 4 succeeded, 5 failed, -1 the channel was lost
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  bool Interrupted = false;  // Ctrl-C asked the channel to stop
};

// Polls channel with getBytes64 until it has ended. With show, a progress
// line on standard error is redrawn a few times a second. Ctrl-C asks the
// channel to stop (a second Ctrl-C ends the program at once); the poll goes
// on until the channel has ended.
TransferOutcome FollowChannel(ftpbridge_handle session, std::int32_t channel, bool show);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_TRANSFER_H_
