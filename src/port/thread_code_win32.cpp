// A reference on the module that holds this code, for each worker thread.
#include <windows.h>

#include "port/port.h"

namespace port {

CodeHold HoldLibraryCode() {
  HMODULE module = nullptr;
  // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT: a reference is
  // added, as LoadLibrary would.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&HoldLibraryCode), &module) == 0) {
    return nullptr;
  }
  return module;
}

void ReleaseLibraryCode(CodeHold hold) {
  if (hold != nullptr) FreeLibrary(static_cast<HMODULE>(hold));
}

// The thread ends inside the system call, so no code of the module runs
// after its reference is given back.
void EndThreadReleasingCode(CodeHold hold) {
  if (hold != nullptr) FreeLibraryAndExitThread(static_cast<HMODULE>(hold), 0);
}

}  // namespace port
