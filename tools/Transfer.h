// Following a background transfer of the library to its end.
#ifndef FTPBRIDGE_TOOLS_TRANSFER_H_
#define FTPBRIDGE_TOOLS_TRANSFER_H_

#include <cstdint>
#include <functional>

#include "ftpbridge.h"

namespace cli {

struct TransferOutcome {
  std::int32_t Status = FTPBRIDGE_STATUS_UNKNOWN;  // ..._SUCCEEDED, ..._FAILED, or lost
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  bool Interrupted = false;  // Ctrl-C asked the channel to stop
  double Seconds = 0;
};

// Polls channel with getBytes64 until it has ended. With show, a progress
// line on standard error is redrawn a few times a second. Ctrl-C asks the
// channel to stop (a second Ctrl-C ends the program at once); the poll goes
// on until the channel has ended. on_poll, when set, is called after every
// poll (and once more at the end) with the bytes done so far.
TransferOutcome FollowChannel(ftpbridge_handle session, std::int32_t channel, bool show,
                              const std::function<void(std::int64_t)>& on_poll = {});

// Draws a progress line on standard error (redrawn in place); total 0 or
// less when not known. The rate counts the bytes after done_at_start.
void DrawProgress(std::int64_t done, std::int64_t total, double seconds, bool finished,
                  std::int64_t done_at_start = 0);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_TRANSFER_H_
