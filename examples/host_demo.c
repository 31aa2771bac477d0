/*
 * host_demo: a small host program of libftpbridge, in C, on the public
 * header alone. It walks the exports through one session against a server
 * and prints each call with its result:
 *
 *   host_demo HOST PORT USER PASSWORD
 *
 * It works in a folder "/host_demo" on the server, which it creates and
 * removes again, and in two small files in the current folder.
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
/* Results pass through step, show_listing or follow, which print a line and add to one failure
   count that main turns into the exit code. Only a missing session or a refused logon ends the run
   early once the arguments are accepted. The order matters: the upload makes the file that is then
   downloaded, renamed and deleted, and only then is its folder removed. Transfers run in the
   background, so follow polls each one to its end before the next step relies on it. */
static void pause_ms(unsigned ms) { Sleep(ms); }
#else
#include <time.h>
/* tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns. */
static void pause_ms(unsigned ms) {
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (long)(ms % 1000) * 1000000L;
  nanosleep(&t, NULL);
}
#endif

#include "ftpbridge.h"

static int failures = 0;

/* Hands the result back so that calls can be chained with && or tested. For a call that ought to
   fail, the caller passes the negated result. */
static bool step(const char* call, bool result) {
  printf("  %-48s -> %s\n", call, result ? "true" : "false");
  if (!result) ++failures;
  return result;
}

static void show_listing(ftpbridge_handle s, const char* path) {
  /* Static because 1024 rows of 136 bytes are about 136 KiB, much for a stack; each call
     overwrites the rows. */
  static FileListEntry rows[FTPBRIDGE_LIST_ROWS];
  char call[160];
  int32_t n = getFtpFileList(s, path, rows);
  snprintf(call, sizeof call, "getFtpFileList(\"%s\")", path);
  printf("  %-48s -> %" PRId32 " %s\n", call, n, n == 1 ? "row" : "rows");
  for (int32_t i = 0; i < n; ++i) {
    if (rows[i].Size < 0) {
      printf("      %-32s <DIR>\n", rows[i].Name);
    } else {
      printf("      %-32s %" PRId32 "\n", rows[i].Name, rows[i].Size);
    }
  }
  if (n < 0) ++failures;
}

/* Polls a channel until it has ended; gives its final status. */
static int32_t follow(ftpbridge_handle s, int32_t channel) {
  int64_t done = 0, left = 0;
  int32_t status;
  int polls = 1;
  /* The poll that finds the channel ended also forgets it, so its status and counts must be kept
     here; asking again would give -1. */
  while ((status = getBytes64(s, &done, &left, channel)) == FTPBRIDGE_STATUS_DOWNLOADING ||
         status == FTPBRIDGE_STATUS_UPLOADING) {
    ++polls;
    pause_ms(20);
  }
  char call[64];
  snprintf(call, sizeof call, "getBytes64(channel %" PRId32 ")", channel);
  printf("  %-48s -> status %" PRId32 " (%" PRId64 " bytes, %" PRId64 " left, after %d %s)\n", call,
         status, done, left, polls, polls == 1 ? "poll" : "polls");
  if (status != FTPBRIDGE_STATUS_SUCCEEDED) ++failures;
  return status;
}

static bool write_file(const char* name, const char* text) {
  FILE* f = fopen(name, "wb");
  if (f == NULL) return false;
  bool ok = fputs(text, f) >= 0;
  /* fclose comes first so that the file is closed even after a failed write; it also reports
     errors met while flushing. */
  return fclose(f) == 0 && ok;
}

/* Reads at most 255 bytes, enough for the 36-byte demo text. A longer or shorter file differs in
   length and gives false. */
static bool same_file(const char* name, const char* text) {
  char buffer[256] = {0};
  FILE* f = fopen(name, "rb");
  if (f == NULL) return false;
  size_t n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  return n == strlen(text) && memcmp(buffer, text, n) == 0;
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
  const char* text = "Hello from the ftpbridge host demo.\n";
  const char* upload_name = "host_demo_upload.txt";
  const char* download_name = "host_demo_download.txt";
  char call[160];

  char kkk[4];
  int32_t n = test(kkk);
  printf("  %-48s -> %" PRId32 " (\"%s\")\n", "test(buffer)", n, kkk);

  ftpbridge_handle s = getCFtpClient();
  step("getCFtpClient()", s != NULL);
  if (s == NULL) return 1;
  step("IsConnected() before login is false", !IsConnected(s));

  /* The password is masked because this text is printed. */
  snprintf(call, sizeof call, "login(%s, %" PRId32 ", %s, ****)", host, port, user);
  if (!step(call, login(s, host, port, user, password))) {
    releaseCFtpClient(s);
    return 1;
  }
  step("IsConnected()", IsConnected(s));
  step("Noop()", Noop(s));
  show_listing(s, "");

  step("MakeDirectory(\"/host_demo\")", MakeDirectory(s, "/host_demo"));
  step("ChangeWorkingDirectory(\"/host_demo\")", ChangeWorkingDirectory(s, "/host_demo"));

  int32_t channel = 0;
  /* A leftover from an earlier run would be resumed: at full length it stays unchanged, and the
     comparison below would pass without a byte downloaded. */
  remove(download_name);
  if (step("write the local file host_demo_upload.txt", write_file(upload_name, text)) &&
      step("UploadFile(host_demo_upload.txt, /host_demo/hello.txt)",
           UploadFile(s, upload_name, "/host_demo/hello.txt", &channel))) {
    follow(s, channel);
  }
  if (step("DownloadFile(/host_demo/hello.txt, host_demo_download.txt)",
           DownloadFile(s, "/host_demo/hello.txt", download_name, &channel))) {
    /* Compared only after success, as a failed transfer may leave a partial file. */
    if (follow(s, channel) == FTPBRIDGE_STATUS_SUCCEEDED) {
      step("the downloaded file matches the uploaded one", same_file(download_name, text));
    }
  }
  {
    int64_t done = 0, left = 0;
    /* The last poll in follow already forgot this channel. */
    step("getBytes64 on the collected channel gives -1",
         getBytes64(s, &done, &left, channel) == -1);
  }

  /* Both names are relative and resolve in "/host_demo", the working directory set above. */
  step("Rename(hello.txt, greeting.txt)", Rename(s, "hello.txt", "greeting.txt"));
  show_listing(s, "/host_demo");
  step("Delete(\"greeting.txt\")", Delete(s, "greeting.txt"));
  /* Leaves the folder before removing it, as a server may refuse to remove the current one. */
  step("ChangeToParentDirectory()", ChangeToParentDirectory(s));
  step("RemoveDir(\"/host_demo\")", RemoveDir(s, "/host_demo"));
  step("Delete(\"/no/such/file\") is refused", !Delete(s, "/no/such/file"));
  step("Logout()", Logout(s));
  step("IsConnected() after Logout is false", !IsConnected(s));
  releaseCFtpClient(s);
  printf("  releaseCFtpClient()\n");
  remove(upload_name);
  remove(download_name);

  printf("host_demo: %s\n", failures == 0 ? "every step worked" : "some steps failed");
  return failures == 0 ? 0 : 1;
}
