#ifndef FTPBRIDGE_FTP_COMMANDRESULT_H_
#define FTPBRIDGE_FTP_COMMANDRESULT_H_

#include <cstdint>

namespace nsFTP {

// Outcome of a one-line command.
enum CommandResult : std::int32_t {
  Accepted = 0,  // the reply class the command expects
  Refused = 1,   // a 4xx or 5xx reply
  Failed = -1,   // nothing sent or read, or any other reply class
};

// Maps a reply class (first digit of the code) to a result, given the class
// the command expects.
inline CommandResult MapReplyClass(char reply_class, char expected) {
  if (reply_class == expected) return Accepted;
  if (reply_class == '4' || reply_class == '5') return Refused;
  return Failed;
}

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_COMMANDRESULT_H_
