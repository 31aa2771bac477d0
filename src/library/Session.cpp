/*
 * Creates a session's engine and ends the session in a fixed order: logout first, then the
 * channels, whose threads are joined before their records go.
 */
#include "library/Session.h"

#include "library/BackgroundTransfers.h"
#include "library/Frame.h"

namespace ftpbridge {

Channel::~Channel() {
  // Destroying a std::thread that is still joinable would terminate the process.
  if (Thread.joinable()) Thread.join();
}

}  // namespace ftpbridge

ftpbridge_session::ftpbridge_session() : Engine(ftpbridge::MakeSession()) {}

ftpbridge_session::~ftpbridge_session() {
  try {
    if (Engine != nullptr && Engine->IsConnected()) Engine->Logout();
  } catch (...) {
  }
  ftpbridge::DisposeChannels(*this);
}
