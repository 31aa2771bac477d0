#ifndef FTPBRIDGE_FTP_SYSTEMERROR_H_
#define FTPBRIDGE_FTP_SYSTEMERROR_H_

#include <cstdint>
#include <string>

namespace nsFTP {

// The operating system's message text for a system error code, as one line
// of UTF-8 without a line end; empty when the system has no text for it.
std::string FormatSystemError(std::uint32_t code);

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_SYSTEMERROR_H_
