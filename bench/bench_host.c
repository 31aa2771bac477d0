/*
 * The benchmark's host program: a plain C host of the exported functions,
 * as a host application would use them. It runs one job and exits 0 when
 * every part of it succeeded.
 *
 *   bench_host get  [OPTIONS] HOST PORT USER PASS BLOCK REMOTE LOCAL [REMOTE LOCAL]...
 *   bench_host put  [OPTIONS] HOST PORT USER PASS BLOCK LOCAL REMOTE [LOCAL REMOTE]...
 *   bench_host mget [OPTIONS] HOST PORT USER PASS MAX REMOTE_DIR LOCAL_DIR NAME...
 *   bench_host mput [OPTIONS] HOST PORT USER PASS MAX LOCAL_DIR REMOTE_DIR NAME...
 *   bench_host list [OPTIONS] HOST PORT USER PASS PATH ROWS
 *
 *   OPTIONS: --tls CA_FILE   explicit TLS (required), trusting the CA of CA_FILE
 *            --verify        SetVerify(1): each transfer checked against the
 *                            server's digest
 *
 * get and put start every transfer at once (parallel background channels of
 * one session) and wait for each with waitChannel; BLOCK 0 keeps the default
 * block size. mget and mput move the files NAME... between the two folders
 * as a host with many files does: SetMaxConnections(MAX), every transfer
 * started at once (those beyond MAX wait for a worker of the session's
 * pool), each collected with waitAnyChannel as it ends. list lists PATH into
 * a table of ROWS rows and prints the count. The settings are made before
 * login, as a host that can change its code does; transfers inherit them.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ftpbridge.h"

static int Usage(void) {
  fprintf(stderr,
          "usage: bench_host get|put|mget|mput|list [--tls CA_FILE] [--verify] "
          "HOST PORT USER PASS ...\n");
  return 2;
}

/* Collects a channel that has ended; 0 when it succeeded. */
static int Collect(ftpbridge_handle s, int32_t id) {
  int64_t done = 0, remaining = 0;
  int32_t status = getBytes64(s, &done, &remaining, id);
  if (status == 4) return 0;
  char reason[512];
  getLastError(s, reason, (int32_t)sizeof reason);
  fprintf(stderr, "bench_host: channel %d ended with %d at %lld bytes: %s\n", (int)id, (int)status,
          (long long)done, reason);
  return 1;
}

static int32_t Start(ftpbridge_handle s, int download, const char* from, const char* to) {
  int32_t id = 0;
  int started = download ? DownloadFile(s, from, to, &id) : UploadFile(s, from, to, &id);
  if (!started) {
    fprintf(stderr, "bench_host: %s %s did not start\n", download ? "download of" : "upload of",
            from);
    return 0;
  }
  return id;
}

/* get/put: pairs of names from args, all started at once, each waited for. */
static int MovePairs(ftpbridge_handle s, int download, int32_t block, char** args, int count) {
  if (count < 2 || count % 2 != 0) return Usage();
  if (block != 0 && !SetBufferSize(s, block)) {
    fprintf(stderr, "bench_host: block size %d refused\n", (int)block);
    return 2;
  }
  int n = count / 2, failed = 0;
  int32_t* ids = calloc((size_t)n, sizeof *ids);
  if (ids == NULL) return 1;
  for (int i = 0; i < n; ++i) {
    ids[i] = Start(s, download, args[2 * i], args[2 * i + 1]);
    if (ids[i] == 0) failed = 1;
  }
  for (int i = 0; i < n; ++i) {
    if (ids[i] == 0) continue;
    int32_t status = waitChannel(s, ids[i], -1);
    if (status != 4 && status != 5) {
      fprintf(stderr, "bench_host: waiting for channel %d gave %d\n", (int)ids[i], (int)status);
      failed = 1;
      continue;
    }
    failed |= Collect(s, ids[i]);
  }
  free(ids);
  return failed;
}

static char* Join(const char* folder, const char* name) {
  size_t length = strlen(folder) + strlen(name) + 2;
  char* path = malloc(length);
  if (path != NULL) snprintf(path, length, "%s/%s", folder, name);
  return path;
}

/* mget/mput: every name started at once under the pool's limit, collected
   in the order they end. */
static int MoveMany(ftpbridge_handle s, int download, int32_t max, const char* from_dir,
                    const char* to_dir, char** names, int n) {
  if (n < 1) return Usage();
  if (!SetMaxConnections(s, max)) {
    fprintf(stderr, "bench_host: at most %d connections refused\n", (int)max);
    return 2;
  }
  int started = 0, failed = 0;
  for (int i = 0; i < n; ++i) {
    char* from = Join(from_dir, names[i]);
    char* to = Join(to_dir, names[i]);
    int32_t id = from && to ? Start(s, download, from, to) : 0;
    free(from);
    free(to);
    if (id == 0) {
      failed = 1;
      continue;
    }
    ++started;
  }
  for (int collected = 0; collected < started; ++collected) {
    int32_t id = waitAnyChannel(s, -1);
    if (id <= 0) {
      fprintf(stderr, "bench_host: waitAnyChannel gave %d with %d of %d collected\n", (int)id,
              collected, started);
      return 1;
    }
    failed |= Collect(s, id);
  }
  return failed;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const char* job = argv[1];
  const char* ca_file = NULL;
  int verify = 0, a = 2;
  for (; a < argc && strncmp(argv[a], "--", 2) == 0; ++a) {
    if (strcmp(argv[a], "--tls") == 0 && a + 1 < argc) {
      ca_file = argv[++a];
    } else if (strcmp(argv[a], "--verify") == 0) {
      verify = 1;
    } else {
      return Usage();
    }
  }
  /* HOST PORT USER PASS and the job's first argument at least. */
  if (argc - a < 5) return Usage();
  char** logon = argv + a;
  char** args = logon + 4;
  int count = argc - a - 4;

  ftpbridge_handle s = getCFtpClient();
  if (s != NULL && ca_file != NULL && !(SetTlsMode(s, 1) && SetTlsCaFile(s, ca_file))) {
    fprintf(stderr, "bench_host: TLS settings refused\n");
    return 2;
  }
  if (s != NULL && verify && !SetVerify(s, 1)) {
    fprintf(stderr, "bench_host: SetVerify refused\n");
    return 2;
  }
  if (s == NULL || !login(s, logon[0], atoi(logon[1]), logon[2], logon[3])) {
    fprintf(stderr, "bench_host: cannot log on\n");
    return 3;
  }
  int result;
  if (strcmp(job, "list") == 0 && count == 2) {
    int32_t rows = atoi(args[1]);
    FileListEntry* table = calloc((size_t)rows, sizeof *table);
    int32_t n = table ? getFtpFileListN(s, args[0], table, rows) : -1;
    printf("%d\n", (int)n);
    free(table);
    result = n > 0 ? 0 : 1;
  } else if (strcmp(job, "get") == 0 || strcmp(job, "put") == 0) {
    result = MovePairs(s, strcmp(job, "get") == 0, atoi(args[0]), args + 1, count - 1);
  } else if ((strcmp(job, "mget") == 0 || strcmp(job, "mput") == 0) && count >= 4) {
    result =
        MoveMany(s, strcmp(job, "mget") == 0, atoi(args[0]), args[1], args[2], args + 3, count - 3);
  } else {
    result = Usage();
  }
  Logout(s);
  releaseCFtpClient(s);
  return result;
}
