/*
 * A host that unloads ftpbridge.dll while two background transfers run,
 * without releasing its session: FreeLibrary must not pull the code from
 * under the workers. They go on to the end of their transfers, and the DLL
 * leaves the process once the last of them has ended.
 *
 *   unload_host DLL HOST PORT USER PASSWORD
 *
 * The server holds "down.bin" and the current directory "up.bin"; the
 * download lands as "down.bin", the upload as "up.bin" (the calling script
 * compares them). Exit code 0 when both transfers were running at the
 * FreeLibrary and the DLL was unloaded afterwards without a crash.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "ftpbridge.h"

typedef ftpbridge_handle (*getCFtpClient_fn)(void);
typedef bool (*login_fn)(ftpbridge_handle, const char*, int32_t, const char*, const char*);
typedef bool (*transfer_fn)(ftpbridge_handle, const char*, const char*, int32_t*);
typedef int32_t (*getBytes_fn)(ftpbridge_handle, int32_t*, int32_t*, int32_t);

static void* Find(HMODULE dll, const char* name) {
  void* f = (void*)(INT_PTR)GetProcAddress(dll, name);
  if (f == NULL) {
    printf("export %s is missing\n", name);
    exit(2);
  }
  return f;
}

/* A fault on any thread (a worker running unloaded code) ends the host with
   exit code 3; this code is the host's own, so it is still mapped. */
static LONG WINAPI Crashed(EXCEPTION_POINTERS* e) {
  printf("a thread crashed: exception 0x%08lx at %p\n", e->ExceptionRecord->ExceptionCode,
         e->ExceptionRecord->ExceptionAddress);
  fflush(stdout);
  ExitProcess(3);
}

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(Crashed);
  if (argc != 6) {
    fprintf(stderr, "usage: %s DLL HOST PORT USER PASSWORD\n", argv[0]);
    return 2;
  }
  HMODULE dll = LoadLibraryA(argv[1]);
  if (dll == NULL) {
    printf("cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  getCFtpClient_fn getCFtpClient = (getCFtpClient_fn)Find(dll, "getCFtpClient");
  login_fn login = (login_fn)Find(dll, "login");
  transfer_fn DownloadFile = (transfer_fn)Find(dll, "DownloadFile");
  transfer_fn UploadFile = (transfer_fn)Find(dll, "UploadFile");
  getBytes_fn getBytes = (getBytes_fn)Find(dll, "getBytes");

  ftpbridge_handle s = getCFtpClient();
  if (!login(s, argv[2], atoi(argv[3]), argv[4], argv[5])) {
    printf("login failed\n");
    return 1;
  }
  int32_t down = 0, up = 0;
  if (!DownloadFile(s, "down.bin", "down.bin", &down) || !UploadFile(s, "up.bin", "up.bin", &up)) {
    printf("the transfers did not start\n");
    return 1;
  }
  /* Both must still run when the DLL goes, or the test proves nothing. */
  int32_t done = 0, left = 0;
  const int32_t down_status = getBytes(s, &done, &left, down);
  const int32_t up_status = getBytes(s, &done, &left, up);
  if (down_status != FTPBRIDGE_STATUS_DOWNLOADING || up_status != FTPBRIDGE_STATUS_UPLOADING) {
    printf("the transfers were not both running (statuses %d and %d): make the files larger\n",
           (int)down_status, (int)up_status);
    return 1;
  }

  /* The host's own reference goes; the workers' keep the code mapped. */
  if (!FreeLibrary(dll)) {
    printf("FreeLibrary failed (error %lu)\n", GetLastError());
    return 1;
  }
  /* The module leaves the process when the last thread of the library
     gives back its reference: the workers' threads as their transfers end,
     and the pool's keeper once the idle workers were closed, at the idle
     limit of five minutes (bounded here by seven). */
  for (int i = 0; i < 42000 && GetModuleHandleA("ftpbridge.dll") != NULL; ++i) Sleep(10);
  if (GetModuleHandleA("ftpbridge.dll") != NULL) {
    printf("ftpbridge.dll is still loaded seven minutes after FreeLibrary\n");
    return 1;
  }
  printf("both transfers ran on after FreeLibrary; the DLL left with the last worker\n");
  return 0;
}
