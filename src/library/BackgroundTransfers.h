// Background transfers: each download or upload runs on a worker session of
// its own, in a thread of its own, listed in the starting session's Channels
// under the process-wide lock. The host names a channel by an identifier and
// polls it until the poll that sees it ended collects it.
#ifndef FTPBRIDGE_LIBRARY_BACKGROUNDTRANSFERS_H_
#define FTPBRIDGE_LIBRARY_BACKGROUNDTRANSFERS_H_

#include <cstdint>
#include <string>

#include "ftp/FTPClient.h"

namespace ftpbridge {

// Both starters log a worker session on with the session's kept settings
// (on the calling thread), list the channel and start its thread. On success
// id is the channel's identifier; on failure nothing is listed and id is not
// written.
bool StartDownloadChannel(nsFTP::CFTPClient& session, const std::string& remote,
                          const std::string& local,
                          const nsFTP::CTransferType& type, bool passive,
                          std::int32_t& id);
bool StartUploadChannel(nsFTP::CFTPClient& session, const std::string& remote,
                        const std::string& local, bool unique_name,
                        const nsFTP::CTransferType& type, bool passive,
                        std::int32_t& id);

// Thread procedures. Each stores the final status (4 success, 5 failure, also
// when anything throws) and then sets Done, its last touch of the record.
void DownloadChannelThread(nsFTP::CTransferChannel& channel);
void UploadChannelThread(nsFTP::CTransferChannel& channel);

// Gives the channel's status, or -1 when transferred is null or the channel
// is not listed (then nothing is written). A status of 2, 4 or 5 means the
// transfer has ended: the poll waits for the thread's final store, reports
// that (4 or 5) with the final counts, and forgets the channel. remaining may
// be null. step follows the poll's progress, for the error log.
std::int32_t GetChannelProgress(nsFTP::CFTPClient& session, std::int32_t id,
                                std::int64_t* transferred,
                                std::int64_t* remaining, int& step);

// Sets the channel's stop flag: 0 when it is listed, else -1.
std::int32_t RequestChannelStop(nsFTP::CFTPClient& session, std::int32_t id);

// Called, when set, with each step mark a poll passes; an exception it
// throws fails the poll there. Lets a test reach the "getBytes %d" entry.
void SetPollStepHook(void (*hook)(int step));

// Where the process-wide identifier counter goes on (values below 1 give 1).
// Lets a test reach the end of the identifier range.
void SetNextChannelId(std::int32_t next);

}  // namespace ftpbridge

#endif  // FTPBRIDGE_LIBRARY_BACKGROUNDTRANSFERS_H_
