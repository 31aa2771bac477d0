/*
 * Turns a failed operation's name and error code into a message, bare words or a FailureKind.
 * Message and words both take their wording from the port layer, and name lookups are set apart
 * first because their codes must not be looked up there.
 */
#include "socket/BlockingSocketException.h"

#include <cstdio>
#include <cstring>

#include "port/port.h"

namespace nsSocket {

namespace {

// Matches exact, case-sensitive text: a lookup thrown under another spelling would be treated as a
// socket error.
bool IsResolution(const std::string& operation) {
  return operation == "GetHostByName" || operation == "GetHostByAddr";
}

}  // namespace

// Text longer than 511 characters comes back cut, since the last byte holds the terminator.
std::string CBlockingSocketException::ErrorText() const {
  char buffer[512];
  std::memset(buffer, 0, sizeof buffer);
  WriteErrorText(buffer, sizeof buffer, nullptr);
  return std::string(buffer);
}

bool CBlockingSocketException::WriteErrorText(char* buffer, std::uint32_t capacity,
                                              void* /*unused*/) const {
  if (buffer == nullptr || capacity == 0) return true;
  // A resolver's codes are not socket error codes.
  const char* words = IsResolution(Operation) ? "" : port::SocketErrorWords(ErrorCode);
  // Tested before the lookup case, so a lookup with code 0 reads just "GetHostByName error".
  if (ErrorCode == 0) {
    std::snprintf(buffer, capacity, "%s error", Operation.c_str());
  } else if (IsResolution(Operation)) {
    std::snprintf(buffer, capacity, "%s error: cannot resolve the host name", Operation.c_str());
  } else if (*words != '\0') {
    std::snprintf(buffer, capacity, "%s error: %s", Operation.c_str(), words);
  } else {
    // Code 10 gives "0x0000000a", and -1 gives "0xffffffff".
    std::snprintf(buffer, capacity, "%s error 0x%08x", Operation.c_str(),
                  static_cast<unsigned>(ErrorCode));
  }
  return true;
}

std::string CBlockingSocketException::Words() const {
  return IsResolution(Operation) ? std::string() : std::string(port::SocketErrorWords(ErrorCode));
}

FailureKind CBlockingSocketException::Kind() const {
  if (IsResolution(Operation)) return FailureKind::NameNotResolved;
  switch (port::ClassifySocketError(ErrorCode)) {
    case port::SocketErrorClass::TimedOut: return FailureKind::TimedOut;
    case port::SocketErrorClass::Refused: return FailureKind::ConnectionRefused;
    case port::SocketErrorClass::ClosedByPeer: return FailureKind::ClosedByServer;
    case port::SocketErrorClass::Other: break;
  }
  return FailureKind::Other;
}

}  // namespace nsSocket
