// Shared objects stay mapped while their code runs on POSIX hosts that use
// dlclose carefully; no hold is taken.
#include "port/port.h"

namespace port {

CodeHold HoldLibraryCode() { return nullptr; }
void ReleaseLibraryCode(CodeHold) {}
void EndThreadReleasingCode(CodeHold) {}

}  // namespace port
