#ifndef FTPBRIDGE_LISTING_MLSDPARSER_H_
#define FTPBRIDGE_LISTING_MLSDPARSER_H_

#include <cstdint>
#include <string_view>

#include "listing/FTPFileStatus.h"

namespace nsFTP {

// Reads the machine listings of MLSD and MLST (RFC 3659 §7): facts, each
// "name=value;", one space, then the name, which may hold anything but CR,
// LF and NUL and is never empty. Fact names are read in any case; unknown
// facts are passed over. Numbers are read as port::ReadDecimal reads them.
class CMlsdParser {
 public:
  enum Outcome {
    Entry,      // status holds the line's entry
    Skipped,    // a well-formed line for the folder itself or its parent
                // (type cdir or pdir, or the name "." or "..")
    Malformed,  // not a machine-listing line; status is to be discarded
  };

  // One line of MLSD data, or an MLST reply's fact line without its leading
  // space. Times are exact UTC; Permissions is UNIX.mode rendered as
  // rwxr-xr-x when the server gives it, else the perm fact.
  static Outcome ParseLine(CFTPFileStatus& status, std::string_view line);

  // YYYYMMDDHHMMSS with optional .fraction (ignored), as UTC: seconds since
  // 1970-01-01, false for anything else, an impossible date or time of day
  // included (30 February, month 13, hour 25; second 60 is a leap second).
  static bool ParseTime(std::string_view text, std::int64_t& seconds);
  // An octal UNIX mode (its low 12 bits) as the nine characters ls shows,
  // set-id and sticky bits included; false when text is not octal.
  static bool RenderMode(std::string_view text, std::string& permissions);
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_LISTING_MLSDPARSER_H_
