// What the platform files of this layer share among themselves; nothing
// outside src/port/ includes it.
#ifndef FTPBRIDGE_PORT_PORT_INTERNAL_H_
#define FTPBRIDGE_PORT_PORT_INTERNAL_H_

#include <span>

#include "port/port.h"

namespace port::internal {

// Starts the platform's socket library once per process (Windows Sockets);
// false, with the reason as the last socket error, when it cannot start.
bool StartSockets();

// One wait of the platform (poll, select) for readability or writability:
// 1 ready, 0 time out, -1 failure with the reason as the last socket error.
int WaitOnce(SocketHandle s, bool for_reading, int timeout_ms);

// The platform's open call for a socket of one family.
SocketHandle OpenSocket(int platform_family, int type);

// The platform's common socket errors, each with its class and its words
// (ClassifySocketError, SocketErrorWords).
struct SocketErrorEntry {
  int Code;
  SocketErrorClass Class;
  const char* Words;
};
std::span<const SocketErrorEntry> SocketErrors();

}  // namespace port::internal

#endif  // FTPBRIDGE_PORT_PORT_INTERNAL_H_
