/*
 * The benchmark's host program: a plain C host of the exported functions,
 * as a host application would use them. It runs one job and exits 0 when
 * every part of it succeeded.
 *
 *   bench_host get  HOST PORT USER PASS BLOCK REMOTE LOCAL [REMOTE LOCAL]...
 *   bench_host put  HOST PORT USER PASS BLOCK LOCAL REMOTE
 *   bench_host list HOST PORT USER PASS PATH ROWS
 *   bench_host JOB --tls CA_FILE HOST ...
 *
 * get starts every download at once (parallel background channels of one
 * session) and polls getBytes64 every few milliseconds until all have
 * ended; list lists PATH into a table of ROWS rows and prints the count.
 * BLOCK 0 keeps the default block size. With --tls the session asks for
 * explicit TLS (required) and trusts the CA of CA_FILE, set before login as
 * a host that can change its code does; its transfers inherit both.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ftpbridge.h"

enum { kPollMs = 5, kMaxChannels = 64 };

static void Pause(void) {
  struct timespec t = {0, kPollMs * 1000000L};
  nanosleep(&t, NULL);
}

/* Polls every channel until each has ended; 0 when all succeeded. */
static int WaitForAll(ftpbridge_handle s, const int32_t* ids, int n) {
  int ended[kMaxChannels] = {0};
  int left = n, failed = 0;
  while (left > 0) {
    for (int i = 0; i < n; ++i) {
      if (ended[i]) continue;
      int64_t done = 0, remaining = 0;
      int32_t status = getBytes64(s, &done, &remaining, ids[i]);
      if (status == 1 || status == 3) continue;
      ended[i] = 1;
      --left;
      if (status != 4) {
        fprintf(stderr, "bench_host: channel %d ended with %d at %lld bytes\n", i, (int)status,
                (long long)done);
        failed = 1;
      }
    }
    if (left > 0) Pause();
  }
  return failed;
}

int main(int argc, char** argv) {
  const char* job = argc > 1 ? argv[1] : "";
  const char* ca_file = NULL;
  if (argc > 3 && strcmp(argv[2], "--tls") == 0) {
    ca_file = argv[3];
    /* The job's own arguments then start where they do without --tls. */
    argv[3] = argv[1];
    argv += 2;
    argc -= 2;
  }
  if (argc < 8) {
    fprintf(stderr, "usage: bench_host get|put|list [--tls CA_FILE] HOST PORT USER PASS ...\n");
    return 2;
  }
  ftpbridge_handle s = getCFtpClient();
  if (s != NULL && ca_file != NULL && !(SetTlsMode(s, 1) && SetTlsCaFile(s, ca_file))) {
    fprintf(stderr, "bench_host: TLS settings refused\n");
    return 2;
  }
  if (s == NULL || !login(s, argv[2], atoi(argv[3]), argv[4], argv[5])) {
    fprintf(stderr, "bench_host: cannot log on\n");
    return 3;
  }
  int result = 1;
  if (strcmp(job, "list") == 0) {
    int32_t rows = atoi(argv[7]);
    FileListEntry* table = calloc((size_t)rows, sizeof *table);
    int32_t n = table ? getFtpFileListN(s, argv[6], table, rows) : -1;
    printf("%d\n", (int)n);
    free(table);
    result = n > 0 ? 0 : 1;
  } else {
    int32_t block = atoi(argv[6]);
    if (block != 0 && !SetBufferSize(s, block)) {
      fprintf(stderr, "bench_host: block size %d refused\n", (int)block);
      return 2;
    }
    int32_t ids[kMaxChannels];
    int n = 0;
    for (int a = 7; a + 1 < argc && n < kMaxChannels; a += 2) {
      bool started = strcmp(job, "get") == 0 ? DownloadFile(s, argv[a], argv[a + 1], &ids[n])
                                             : UploadFile(s, argv[a], argv[a + 1], &ids[n]);
      if (!started) {
        fprintf(stderr, "bench_host: transfer %d did not start\n", n);
        return 1;
      }
      ++n;
    }
    result = n > 0 ? WaitForAll(s, ids, n) : 2;
  }
  Logout(s);
  releaseCFtpClient(s);
  return result;
}
