/*
 * Runs commands at once and reports what they cost, for the benchmark:
 *
 *   measure RESULT_FILE -- COMMAND [ARGS...] [-- COMMAND [ARGS...]]...
 *
 * writes "WALL_S CPU_S RSS_KIB STATUS" to RESULT_FILE: wall seconds from the
 * first start to the last end, CPU seconds (user and system, every thread)
 * and peak resident sizes summed over the commands, and the first non-zero
 * exit status (0 when all succeeded). A small process of its own, so that a
 * command's peak size is its own and not that of the program that started
 * it (a fork counts the parent's pages until exec).
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMax = 64 };

int main(int argc, char** argv) {
  if (argc < 4 || strcmp(argv[2], "--") != 0) {
    fprintf(stderr, "usage: measure RESULT_FILE -- COMMAND... [-- COMMAND...]\n");
    return 2;
  }
  char** commands[kMax];
  int n = 0;
  for (int i = 2; i < argc && n < kMax; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      if (i + 1 < argc) commands[n++] = &argv[i + 1];
    }
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int c = 0; c < n; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      execvp(commands[c][0], commands[c]);
      _exit(127);
    }
    if (pid < 0) return 3;
  }
  double cpu = 0;
  long rss = 0;
  int failed = 0;
  for (int c = 0; c < n; ++c) {
    int status = 0;
    struct rusage usage;
    if (wait4(-1, &status, 0, &usage) < 0) return 3;
    cpu += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
    rss += usage.ru_maxrss;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0 && failed == 0) failed = code;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) return 3;
  fprintf(out, "%.6f %.6f %ld %d\n",
          (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9, cpu, rss, failed);
  return fclose(out) == 0 ? 0 : 3;
}
