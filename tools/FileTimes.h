// Kept file times: a download gets the remote file's time, an upload gives
// the remote file the local one's, unless --no-times. Neither is ever a
// failed transfer: a time that cannot be set is a note at most.
#ifndef FTPBRIDGE_TOOLS_FILETIMES_H_
#define FTPBRIDGE_TOOLS_FILETIMES_H_

#include <string>

#include "Commands.h"
#include "Connection.h"

namespace cli {

// After a download of remote_path into local_path ("-": standard output,
// which has no time): the local file takes the remote time where the server
// tells it exactly in UTC (MLST or MDTM).
void KeepDownloadTime(Connection& remote, const std::string& remote_path,
                      const std::string& local_path, const CommonOptions& options);

// After an upload of local_path ("-": standard input, which has no time) to
// remote_path: the remote file takes the local time where the server sets
// times (MFMT, else SITE UTIME). Once the server has refused, the rest of
// the run does not ask again.
void KeepUploadTime(Connection& remote, const std::string& local_path,
                    const std::string& remote_path, const CommonOptions& options);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_FILETIMES_H_
