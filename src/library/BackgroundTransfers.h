// Background transfers: each download or upload runs on a logged-on worker
// session of the starting session's pool, on a thread of the pool, listed in
// the session's Channels under the process-wide ChannelLock. A worker whose
// transfer ended cleanly waits in the pool for the next one. The host names
// a channel by an identifier and polls (or waits for) it until the poll that
// sees it ended collects it.
#ifndef FTPBRIDGE_LIBRARY_BACKGROUNDTRANSFERS_H_
#define FTPBRIDGE_LIBRARY_BACKGROUNDTRANSFERS_H_

#include <cstdint>
#include <string>

#include "ftp/TransferType.h"
#include "library/Session.h"

namespace ftpbridge {

// Both starters take an idle worker of the pool, or log a new one on with
// the session's kept settings (on the calling thread), list the channel and
// start it; with the session's limit of workers reached the channel is
// listed and waits for a worker. On success id is the channel's identifier;
// on failure nothing is listed and id is not written.
bool StartDownloadChannel(SessionRecord& session, const std::string& remote,
                          const std::string& local, const nsFTP::CTransferType& type, bool passive,
                          std::int32_t& id);
bool StartUploadChannel(SessionRecord& session, const std::string& remote, const std::string& local,
                        bool unique_name, const nsFTP::CTransferType& type, bool passive,
                        std::int32_t& id);

// Runs one transfer on worker; gives whether it succeeded (false also when
// anything throws) and, when it failed, sets the channel's FailureReason.
bool RunTransfer(Channel& channel, nsFTP::CFTPClient& worker);

// Gives the channel's status, or -1 when transferred is null or the channel
// is not listed (then nothing is written). Once the outcome is stored, the
// poll reports it with the final counts and forgets the channel; it never
// waits on the network. remaining may be null. step follows the poll's
// progress, for the error log.
std::int32_t GetChannelProgress(SessionRecord& session, std::int32_t id, std::int64_t* transferred,
                                std::int64_t* remaining, int& step);

// Asks the channel to stop: 0 when it is listed, else -1.
std::int32_t RequestChannelStop(SessionRecord& session, std::int32_t id);

// Blocks until the channel has ended, timeout_ms passed (negative: no
// limit) or the session is released; gives what a poll would (without
// collecting): 4 or 5 once ended, 1 or 3 before, -1 when it is not listed
// (or had not ended when the session was released).
std::int32_t WaitForChannel(SessionRecord& session, std::int32_t id, std::int32_t timeout_ms);
// The identifier of an ended, uncollected channel of the session (waiting up
// to timeout_ms for one), 0 when none ended in time, -1 when the session
// lists none or is released.
std::int32_t WaitForAnyChannel(SessionRecord& session, std::int32_t timeout_ms);

// 0 (no limit) or 1 to 64 workers at once; false for anything else. Waiting
// channels start as far as a higher limit allows; a lower one closes idle
// workers beyond it and stops nothing.
bool SetWorkerLimit(SessionRecord& session, std::int32_t limit);

// The session logged on again: idle workers are closed, and workers of the
// earlier logon are closed as their transfers end.
void ForgetIdleWorkers(SessionRecord& session);

// The handle was released: waiting channels end at once with 5, running
// ones are asked to stop, and every wait returns.
void ReleaseChannels(SessionRecord& session) noexcept;

// Takes every channel of the session out of its list, asks each to stop,
// joins the pool's threads and closes its idle workers. Every wait of a
// worker is bounded by its time-out.
void DisposeChannels(SessionRecord& session) noexcept;

// Under the pool's lock: starts waiting channels while the limit allows.
void StartQueuedLocked(WorkerPool& pool);

}  // namespace ftpbridge

#endif  // FTPBRIDGE_LIBRARY_BACKGROUNDTRANSFERS_H_
