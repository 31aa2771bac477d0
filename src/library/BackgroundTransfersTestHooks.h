// Test-only hooks into the background transfers; production code never
// includes this header.
#ifndef FTPBRIDGE_LIBRARY_BACKGROUNDTRANSFERSTESTHOOKS_H_
#define FTPBRIDGE_LIBRARY_BACKGROUNDTRANSFERSTESTHOOKS_H_

#include <cstdint>

namespace ftpbridge {

// Called, when set, with each step mark a poll passes; an exception it
// throws fails the poll there. Lets a test reach the "getBytes %d" entry.
void SetPollStepHook(void (*hook)(int step));

// Where the process-wide identifier counter goes on (values below 1 give 1).
// Lets a test reach the end of the identifier range.
void SetNextChannelId(std::int32_t next);

// The keep-alive interval of idle workers and how long one stays idle before
// it is closed, in milliseconds (values below 1 give 1).
void SetWorkerIntervals(std::int64_t keep_alive_ms, std::int64_t idle_limit_ms);

}  // namespace ftpbridge

#endif  // FTPBRIDGE_LIBRARY_BACKGROUNDTRANSFERSTESTHOOKS_H_
