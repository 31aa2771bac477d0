/*
 * Keeps one heap-made lock behind a static pointer, so exit destroys nothing.
 */
#include "library/ChannelLock.h"

namespace ftpbridge {

ChannelLock& ChannelLock::Instance() {
  static ChannelLock* instance = new ChannelLock();
  return *instance;
}

}  // namespace ftpbridge
