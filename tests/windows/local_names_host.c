/*
 * A host that names its local files the two ways Windows hosts do: in UTF-8
 * (Python, .NET with UTF-8 marshalling, Rust, Go) and in the ANSI code page
 * (older hosts; code page 1252 here). Each name is downloaded to and
 * uploaded from.
 *
 *   local_names_host DLL HOST PORT USER PASSWORD
 *
 * The server holds "source.bin". For each case the download of "source.bin"
 * lands under the case's local name, and the local file "up <name>" (made
 * beforehand by the calling script under its Unicode name) goes up as
 * "up-N.bin"; the script then checks both by their names on disk. Exit code
 * 0 when every transfer ended in success.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ftpbridge.h"

typedef ftpbridge_handle (*getCFtpClient_fn)(void);
typedef void (*releaseCFtpClient_fn)(ftpbridge_handle);
typedef bool (*login_fn)(ftpbridge_handle, const char*, int32_t, const char*, const char*);
typedef bool (*transfer_fn)(ftpbridge_handle, const char*, const char*, int32_t*);
typedef int32_t (*getBytes_fn)(ftpbridge_handle, int32_t*, int32_t*, int32_t);

static HMODULE dll;
static getBytes_fn get_bytes;

static void* Find(const char* name) {
  void* f = (void*)(INT_PTR)GetProcAddress(dll, name);
  if (f == NULL) {
    printf("export %s is missing\n", name);
    exit(2);
  }
  return f;
}

/* Polls a channel to its end (bounded); 4 is success. */
static int32_t Outcome(ftpbridge_handle s, int32_t channel) {
  int32_t done = 0, left = 0;
  for (int i = 0; i < 6000; ++i) {
    const int32_t status = get_bytes(s, &done, &left, channel);
    if (status != FTPBRIDGE_STATUS_DOWNLOADING && status != FTPBRIDGE_STATUS_UPLOADING)
      return status;
    Sleep(10);
  }
  return -1;
}

/* The local names as the host passes them: bytes. */
static const struct {
  const char* label;
  const char* name;
} kCases[] = {
    {"UTF-8, inside code page 1252", "caf\xc3\xa9.bin"},
    {"UTF-8, Greek (outside code page 1252)", "\xce\xb1\xce\xb2\xce\xb3.bin"},
    {"UTF-8, Japanese", "\xe6\x97\xa5\xe6\x9c\xac.bin"},
    {"code page 1252", "caf\xe9 1252.bin"},
};

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s DLL HOST PORT USER PASSWORD\n", argv[0]);
    return 2;
  }
  if (GetACP() != 1252) {
    printf("the ANSI code page is %u, not 1252: the code page case cannot be named\n", GetACP());
    return 2;
  }
  dll = LoadLibraryA(argv[1]);
  if (dll == NULL) {
    printf("cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  getCFtpClient_fn getCFtpClient = (getCFtpClient_fn)Find("getCFtpClient");
  releaseCFtpClient_fn releaseCFtpClient = (releaseCFtpClient_fn)Find("releaseCFtpClient");
  login_fn login = (login_fn)Find("login");
  transfer_fn DownloadFile = (transfer_fn)Find("DownloadFile");
  transfer_fn UploadFile = (transfer_fn)Find("UploadFile");
  get_bytes = (getBytes_fn)Find("getBytes");

  ftpbridge_handle s = getCFtpClient();
  if (!login(s, argv[2], atoi(argv[3]), argv[4], argv[5])) {
    printf("login failed\n");
    return 1;
  }
  int failures = 0;
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    int32_t channel = 0;
    const int32_t down =
        DownloadFile(s, "source.bin", kCases[i].name, &channel) ? Outcome(s, channel) : -2;
    char local[64], remote[32];
    snprintf(local, sizeof local, "up %s", kCases[i].name);
    snprintf(remote, sizeof remote, "up-%u.bin", (unsigned)i);
    const int32_t up = UploadFile(s, local, remote, &channel) ? Outcome(s, channel) : -2;
    printf("%s: download %s, upload %s\n", kCases[i].label, down == 4 ? "ok" : "failed",
           up == 4 ? "ok" : "failed");
    if (down != 4 || up != 4) ++failures;
  }
  releaseCFtpClient(s);
  return failures == 0 ? 0 : 1;
}
