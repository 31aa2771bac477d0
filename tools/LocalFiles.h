// Checks on local files made before a transfer starts, so that a transfer
// that could not succeed is not begun.
#ifndef FTPBRIDGE_TOOLS_LOCALFILES_H_
#define FTPBRIDGE_TOOLS_LOCALFILES_H_

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

bool IsLocalFolder(const std::string& path);

// path must be a file that can be written (or created) in an existing
// folder. Gives the size of the file already there, nullopt when there is
// none. Throws Failure otherwise.
std::optional<std::int64_t> CheckDownloadTarget(const std::string& path);

// path must be a readable regular file; gives its size. Throws Failure.
std::int64_t CheckUploadSource(const std::string& path);

std::optional<std::int64_t> LocalSize(const std::string& path);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_LOCALFILES_H_
