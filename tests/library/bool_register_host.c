/*
 * bool_register_host: a host that reads every true/false answer of the
 * library as a four-byte integer, the way Win32 BOOL, .NET's default bool
 * marshalling and Delphi's LongBool read it. It declares the exports itself,
 * as returning int32_t, instead of including the public header, and checks
 * that each failure reads exactly 0 and each success exactly 1.
 *
 *   bool_register_host HOST PORT USER PASSWORD
 *
 * The server must let USER log on, have "/" and have no
 * "/bool-register-missing" (file or folder). One background download of that
 * missing file is started (and fails); its local file "bool-register.bin" in
 * the current folder is removed again. Exit status 0 when every answer was
 * exactly 0 or 1 as expected, 1 otherwise, 2 for a usage error.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#define IMPORT __declspec(dllimport)
static void pause_ms(unsigned ms) { Sleep(ms); }
#else
#include <time.h>
#define IMPORT
static void pause_ms(unsigned ms) {
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (long)(ms % 1000) * 1000000L;
  nanosleep(&t, NULL);
}
#endif

typedef void* handle;

IMPORT handle getCFtpClient(void);
IMPORT void releaseCFtpClient(handle);
IMPORT int32_t login(handle, const char*, int32_t, const char*, const char*);
IMPORT int32_t loginEx(handle, const char*, int32_t, const char*, const char*, const char*,
                       const char*, int32_t, const char*, const char*, int32_t);
IMPORT int32_t IsConnected(handle);
IMPORT int32_t Logout(handle);
IMPORT int32_t Noop(handle);
IMPORT int32_t Abort(handle);
IMPORT int32_t ChangeWorkingDirectory(handle, const char*);
IMPORT int32_t ChangeToParentDirectory(handle);
IMPORT int32_t MakeDirectory(handle, const char*);
IMPORT int32_t RemoveDir(handle, const char*);
IMPORT int32_t Delete(handle, const char*);
IMPORT int32_t Rename(handle, const char*, const char*);
IMPORT int32_t DownloadFile(handle, const char*, const char*, int32_t*);
IMPORT int32_t UploadFile(handle, const char*, const char*, int32_t*);
IMPORT int32_t SetBufferSize(handle, int32_t);
IMPORT int32_t SetTraceCallback(handle, void (*)(void*, int32_t, const char*), void*);
IMPORT int32_t SetTimeout(handle, int32_t);
IMPORT int32_t SetResume(handle, int32_t);
IMPORT int32_t getBytes64(handle, int64_t*, int64_t*, int32_t);

static int failures = 0;

static void expect(const char* call, int32_t got, int32_t wanted) {
  const int ok = got == wanted;
  printf("  %-56s -> 0x%08lx %s\n", call, (unsigned long)(uint32_t)got,
         ok ? "ok" : (wanted ? "WANTED 1" : "WANTED 0"));
  if (!ok) ++failures;
}

/* Every true/false export with a handle that names no session. */
static void unknown_handle(handle h, const char* what) {
  int32_t channel = 0;
  printf("%s handle:\n", what);
  expect("login", login(h, "127.0.0.1", 21, "u", "p"), 0);
  expect("loginEx", loginEx(h, "127.0.0.1", 21, "u", "p", "", "", 21, "", "", 0), 0);
  expect("IsConnected", IsConnected(h), 0);
  expect("Logout", Logout(h), 0);
  expect("Noop", Noop(h), 0);
  expect("Abort", Abort(h), 0);
  expect("ChangeWorkingDirectory", ChangeWorkingDirectory(h, "/"), 0);
  expect("ChangeToParentDirectory", ChangeToParentDirectory(h), 0);
  expect("MakeDirectory", MakeDirectory(h, "d"), 0);
  expect("RemoveDir", RemoveDir(h, "d"), 0);
  expect("Delete", Delete(h, "f"), 0);
  expect("Rename", Rename(h, "a", "b"), 0);
  expect("DownloadFile", DownloadFile(h, "r", "l", &channel), 0);
  expect("UploadFile", UploadFile(h, "l", "r", &channel), 0);
  expect("SetBufferSize", SetBufferSize(h, 4096), 0);
  expect("SetTraceCallback", SetTraceCallback(h, NULL, NULL), 0);
  expect("SetTimeout", SetTimeout(h, 5), 0);
  expect("SetResume", SetResume(h, 1), 0);
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s HOST PORT USER PASSWORD\n", argv[0]);
    return 2;
  }
  const char* host = argv[1];
  const int32_t port = (int32_t)atoi(argv[2]);
  const char* user = argv[3];
  const char* password = argv[4];
  const char* missing = "/bool-register-missing";
  const char* local = "bool-register.bin";

  unknown_handle(NULL, "null");
  unknown_handle((handle) ~(uintptr_t)0, "never given");

  handle s = getCFtpClient();
  if (s == NULL) {
    printf("getCFtpClient gave no session\n");
    return 1;
  }
  printf("unconnected session:\n");
  expect("IsConnected", IsConnected(s), 0);
  expect("Noop", Noop(s), 0);
  expect("Logout", Logout(s), 0);
  expect("MakeDirectory", MakeDirectory(s, "d"), 0);
  expect("SetBufferSize(1)", SetBufferSize(s, 1), 0);
  expect("SetBufferSize(4096)", SetBufferSize(s, 4096), 1);
  expect("SetTimeout(0)", SetTimeout(s, 0), 0);
  expect("SetTimeout(3601)", SetTimeout(s, 3601), 0);
  expect("SetTimeout(30)", SetTimeout(s, 30), 1);
  expect("SetResume(0)", SetResume(s, 0), 1);
  expect("SetResume(1)", SetResume(s, 1), 1);
  expect("SetTraceCallback(off)", SetTraceCallback(s, NULL, NULL), 1);
  expect("loginEx with scheme 99", loginEx(s, host, port, user, password, "", "", 21, "", "", 99),
         0);

  printf("logged-on session:\n");
  expect("login", login(s, host, port, user, password), 1);
  expect("IsConnected", IsConnected(s), 1);
  expect("Noop", Noop(s), 1);
  expect("ChangeWorkingDirectory(/)", ChangeWorkingDirectory(s, "/"), 1);
  expect("ChangeWorkingDirectory(missing)", ChangeWorkingDirectory(s, missing), 0);
  expect("MakeDirectory(CR LF in the name)", MakeDirectory(s, "a\r\nb"), 0);
  expect("Delete(missing)", Delete(s, missing), 0);
  expect("RemoveDir(missing)", RemoveDir(s, missing), 0);
  expect("Rename(missing, ...)", Rename(s, missing, "/bool-register-other"), 0);
  expect("ChangeToParentDirectory", ChangeToParentDirectory(s), 1);
  {
    int32_t channel = 0;
    int64_t done = 0, left = 0;
    int32_t status = 0;
    int polls = 0;
    expect("DownloadFile(missing) starts", DownloadFile(s, missing, local, &channel), 1);
    while ((status = getBytes64(s, &done, &left, channel)) == 1 && polls++ < 3000) {
      pause_ms(10);
    }
    printf("  %-56s -> %ld\n", "getBytes64 until it ended", (long)status);
    if (status != 5) ++failures;
    remove(local);
  }
  expect("Abort", Abort(s), 1);
  expect("Logout", Logout(s), 1);
  expect("IsConnected after Logout", IsConnected(s), 0);
  expect("Noop after Logout", Noop(s), 0);
  releaseCFtpClient(s);
  unknown_handle(s, "released");
  releaseCFtpClient(s);

  printf("bool_register_host: %s\n", failures == 0 ? "every answer filled the register" : "FAILED");
  return failures == 0 ? 0 : 1;
}
