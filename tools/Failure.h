// How a command ends when it cannot do its work: one message for standard
// error and an exit status that tells scripts what kind of failure it was.
#ifndef FTPBRIDGE_TOOLS_FAILURE_H_
#define FTPBRIDGE_TOOLS_FAILURE_H_

#include <stdexcept>
#include <string>

namespace cli {

enum ExitStatus : int {
  kSuccess = 0,
  kRefused = 1,  // the server refused the command, or a transfer failed
  kUsage = 2,    // bad option, argument or URL
  kCannotConnect = 3,
  kLogonRefused = 4,
  kNoSuchRemote = 5,   // no such remote file or folder
  kLocalFile = 6,      // the local file or folder cannot be used
  kCertificate = 7,    // TLS: the server's certificate is not trusted, expired, for
                       // another name, or does not match --pin
  kInterrupted = 130,  // Ctrl-C
};

// Of two ends of one run's parts, the one whose status the run ends with:
// an interruption above bad usage, above the network and logons, above local
// files, missing remote files and refusals.
inline ExitStatus WorseOf(ExitStatus a, ExitStatus b) {
  const auto rank = [](ExitStatus status) {
    switch (status) {
      case kSuccess: return 0;
      case kRefused: return 1;
      case kNoSuchRemote: return 2;
      case kLocalFile: return 3;
      case kLogonRefused: return 4;
      case kCannotConnect: return 5;
      case kCertificate: return 6;
      case kUsage: return 7;
      case kInterrupted: return 8;
    }
    return 1;
  };
  return rank(b) > rank(a) ? b : a;
}

class Failure : public std::runtime_error {
 public:
  Failure(ExitStatus status, const std::string& message)
      : std::runtime_error(message), Status(status) {}
  ExitStatus Status;
};

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_FAILURE_H_
