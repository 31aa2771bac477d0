/*
 * Builds a session's engine and pool; on destruction a logout that throws is swallowed, so the
 * channels are still disposed of afterwards.
 */
#include "library/Session.h"

#include "library/BackgroundTransfers.h"
#include "library/Frame.h"
#include "library/WorkerPool.h"

namespace ftpbridge {

Channel::~Channel() = default;

SessionRecord::SessionRecord() : Engine(MakeSession()), Pool(std::make_unique<WorkerPool>()) {}

SessionRecord::~SessionRecord() {
  try {
    if (Engine != nullptr && Engine->IsConnected()) Engine->Logout();
  } catch (...) {
  }
  DisposeChannels(*this);
}

}  // namespace ftpbridge
