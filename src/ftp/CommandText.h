// The one rule every text bound for a command line obeys.
#ifndef FTPBRIDGE_FTP_COMMANDTEXT_H_
#define FTPBRIDGE_FTP_COMMANDTEXT_H_

#include <string_view>

namespace nsFTP {

// CR, LF or NUL would end a command line early and smuggle in another.
inline bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_COMMANDTEXT_H_
