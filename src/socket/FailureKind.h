// What kind of failure ended a call, told from where it arose rather than
// from its text. The numbers are the header's FTPBRIDGE_FAILURE_ constants.
#ifndef FTPBRIDGE_SOCKET_FAILUREKIND_H_
#define FTPBRIDGE_SOCKET_FAILUREKIND_H_

#include <cstdint>

namespace nsSocket {

enum class FailureKind : std::int32_t {
  None = 0,
  TimedOut = 1,
  ConnectionRefused = 2,
  NameNotResolved = 3,
  ClosedByServer = 4,
  ServerRefusal = 5,
  TlsCertificate = 6,
  TlsOther = 7,
  LocalFile = 8,
  Stopped = 9,
  CutTransfer = 10,
  GarbledReply = 11,
  NotConnected = 12,
  BadArgument = 13,
  Other = 14,         // a network failure of another kind (no route, ...)
  Verification = 15,  // a verified transfer whose digest or size differs
};

}  // namespace nsSocket

#endif  // FTPBRIDGE_SOCKET_FAILUREKIND_H_
