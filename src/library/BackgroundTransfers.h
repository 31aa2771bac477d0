// Background transfers: each download or upload runs on a worker session of
// its own, in a thread of its own, listed in the starting session's
// Channels under the process-wide ChannelLock. The host names a channel by
// an identifier and polls it until the poll that sees it ended collects it.
#ifndef FTPBRIDGE_LIBRARY_BACKGROUNDTRANSFERS_H_
#define FTPBRIDGE_LIBRARY_BACKGROUNDTRANSFERS_H_

#include <cstdint>
#include <string>

#include "ftp/TransferType.h"
#include "library/Session.h"

namespace ftpbridge {

// Both starters log a worker session on with the session's kept settings
// (on the calling thread), list the channel and start its thread. On success
// id is the channel's identifier; on failure nothing is listed and id is not
// written.
bool StartDownloadChannel(ftpbridge_session& session, const std::string& remote,
                          const std::string& local, const nsFTP::CTransferType& type, bool passive,
                          std::int32_t& id);
bool StartUploadChannel(ftpbridge_session& session, const std::string& remote,
                        const std::string& local, bool unique_name,
                        const nsFTP::CTransferType& type, bool passive, std::int32_t& id);

// The thread procedure: runs the transfer, says goodbye to the server (QUIT)
// and only then stores the outcome (4 success, 5 failure, also when anything
// throws), its last touch of the record.
void RunChannel(Channel& channel);

// Gives the channel's status, or -1 when transferred is null or the channel
// is not listed (then nothing is written). Once the outcome is stored, the
// poll reports it with the final counts and forgets the channel; it never
// waits on the network. remaining may be null. step follows the poll's
// progress, for the error log.
std::int32_t GetChannelProgress(ftpbridge_session& session, std::int32_t id,
                                std::int64_t* transferred, std::int64_t* remaining, int& step);

// Asks the channel to stop: 0 when it is listed, else -1.
std::int32_t RequestChannelStop(ftpbridge_session& session, std::int32_t id);

// Takes every channel of the session out of its list, asks each to stop and
// joins its thread. Every wait of a worker is bounded by its time-out.
void DisposeChannels(ftpbridge_session& session) noexcept;

}  // namespace ftpbridge

#endif  // FTPBRIDGE_LIBRARY_BACKGROUNDTRANSFERS_H_
