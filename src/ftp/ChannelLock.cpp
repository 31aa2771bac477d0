/*
 * Gives every Guard the same lock object.
 */
#include "ftp/ChannelLock.h"

namespace nsFTP {

FTPClientCS& FTPClientCS::Instance() {
  // A static pointer, not object: exit runs no destructor.
  static FTPClientCS* instance = new FTPClientCS();
  return *instance;
}

}  // namespace nsFTP
