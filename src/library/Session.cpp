#include "library/Session.h"

#include "library/BackgroundTransfers.h"
#include "library/Frame.h"
#include "library/WorkerPool.h"

namespace ftpbridge {

Channel::~Channel() = default;

}  // namespace ftpbridge

ftpbridge_session::ftpbridge_session()
    : Engine(ftpbridge::MakeSession()), Pool(std::make_unique<ftpbridge::WorkerPool>()) {}

ftpbridge_session::~ftpbridge_session() {
  try {
    if (Engine != nullptr && Engine->IsConnected()) Engine->Logout();
  } catch (...) {
  }
  ftpbridge::DisposeChannels(*this);
}
