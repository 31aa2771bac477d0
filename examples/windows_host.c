/*
 * A Windows host of ftpbridge.dll, as such programs are written: the DLL is
 * loaded at run time with LoadLibraryA and every export is found by name with
 * GetProcAddress. It logs on, lists "/", downloads a file, uploads one and
 * logs out, polling the background transfers with getBytes.
 *
 *   windows_host HOST PORT USER PASSWORD [DLL]
 *
 * It expects the server to hold "hello.txt"; the download lands as
 * "hello.txt" in the current directory, and the local "upload.txt" (written
 * here first) goes up as "uploaded.txt". Exit code 0 when every step worked.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ftpbridge.h"

/* The exports' types, as a host that loads the DLL itself declares them. */
typedef ftpbridge_handle (*getCFtpClient_fn)(void);
typedef void (*releaseCFtpClient_fn)(ftpbridge_handle);
typedef bool (*login_fn)(ftpbridge_handle, const char*, int32_t, const char*, const char*);
typedef int32_t (*getFtpFileList_fn)(ftpbridge_handle, const char*, FileListEntry*);
typedef bool (*DownloadFile_fn)(ftpbridge_handle, const char*, const char*, int32_t*);
typedef bool (*UploadFile_fn)(ftpbridge_handle, const char*, const char*, int32_t*);
typedef int32_t (*getBytes_fn)(ftpbridge_handle, int32_t*, int32_t*, int32_t);
typedef bool (*Logout_fn)(ftpbridge_handle);
typedef int32_t (*test_fn)(char*);

static HMODULE dll;

static void* Find(const char* name) {
  /* FARPROC to a plain pointer first: the exports have other signatures. */
  void* f = (void*)(INT_PTR)GetProcAddress(dll, name);
  if (f == NULL) {
    fprintf(stderr, "export %s is missing\n", name);
    exit(2);
  }
  return f;
}

/* Polls a channel until it ends; 4 is success. */
static int32_t WaitFor(getBytes_fn getBytes, ftpbridge_handle s, int32_t channel, int32_t* done) {
  int32_t left = 0;
  for (int i = 0; i < 3000; ++i) {
    int32_t status = getBytes(s, done, &left, channel);
    if (status != FTPBRIDGE_STATUS_DOWNLOADING && status != FTPBRIDGE_STATUS_UPLOADING)
      return status;
    Sleep(10);
  }
  return -1;
}

static int WriteFileText(const char* name, const char* text) {
  FILE* f = fopen(name, "wb");
  if (f == NULL) return 0;
  int ok = fputs(text, f) >= 0;
  return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s HOST PORT USER PASSWORD [DLL]\n", argv[0]);
    return 2;
  }
  const char* path = argc > 5 ? argv[5] : "ftpbridge.dll";
  dll = LoadLibraryA(path);
  if (dll == NULL) {
    fprintf(stderr, "LoadLibraryA(%s) failed: %lu\n", path, GetLastError());
    return 2;
  }
  getCFtpClient_fn getCFtpClient = (getCFtpClient_fn)Find("getCFtpClient");
  releaseCFtpClient_fn releaseCFtpClient = (releaseCFtpClient_fn)Find("releaseCFtpClient");
  login_fn login = (login_fn)Find("login");
  getFtpFileList_fn getFtpFileList = (getFtpFileList_fn)Find("getFtpFileList");
  DownloadFile_fn DownloadFile = (DownloadFile_fn)Find("DownloadFile");
  UploadFile_fn UploadFile = (UploadFile_fn)Find("UploadFile");
  getBytes_fn getBytes = (getBytes_fn)Find("getBytes");
  Logout_fn Logout = (Logout_fn)Find("Logout");
  test_fn test = (test_fn)Find("test");

  int failures = 0;
  char probe[4] = {0};
  if (test(probe) != 3 || strcmp(probe, "kkk") != 0) {
    fprintf(stderr, "test: wrong answer\n");
    ++failures;
  }

  ftpbridge_handle s = getCFtpClient();
  if (s == NULL || !login(s, argv[1], atoi(argv[2]), argv[3], argv[4])) {
    fprintf(stderr, "login failed\n");
    return 1;
  }
  printf("logged on\n");

  static FileListEntry rows[FTPBRIDGE_LIST_ROWS];
  int32_t n = getFtpFileList(s, "/", rows);
  int listed = 0;
  for (int32_t i = 0; i < n; ++i) {
    printf("listed %s %ld\n", rows[i].Name, (long)rows[i].Size);
    if (strcmp(rows[i].Name, "hello.txt") == 0) listed = 1;
  }
  if (!listed) {
    fprintf(stderr, "hello.txt not in the listing of %ld rows\n", (long)n);
    ++failures;
  }

  int32_t channel = 0, done = 0;
  if (!DownloadFile(s, "hello.txt", "hello.txt", &channel)) {
    fprintf(stderr, "DownloadFile did not start\n");
    ++failures;
  } else {
    int32_t status = WaitFor(getBytes, s, channel, &done);
    printf("download status %ld, %ld bytes\n", (long)status, (long)done);
    if (status != FTPBRIDGE_STATUS_SUCCEEDED) ++failures;
  }

  if (!WriteFileText("upload.txt", "uploaded from a Windows host\r\n")) {
    fprintf(stderr, "cannot write upload.txt\n");
    ++failures;
  } else if (!UploadFile(s, "upload.txt", "uploaded.txt", &channel)) {
    fprintf(stderr, "UploadFile did not start\n");
    ++failures;
  } else {
    int32_t status = WaitFor(getBytes, s, channel, &done);
    printf("upload status %ld, %ld bytes\n", (long)status, (long)done);
    if (status != FTPBRIDGE_STATUS_SUCCEEDED) ++failures;
  }

  if (!Logout(s)) {
    fprintf(stderr, "Logout failed\n");
    ++failures;
  }
  releaseCFtpClient(s);
  FreeLibrary(dll);
  printf("%d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
