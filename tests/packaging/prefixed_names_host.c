/* A Linux C host that includes glibc's <utmp.h> next to ftpbridge.h: with
   FTPBRIDGE_PREFIXED_NAMES it compiles, links and calls ftpbridge_login,
   while its own name login stays glibc's login(3). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <utmp.h>

#define FTPBRIDGE_PREFIXED_NAMES
#include "ftpbridge.h"

int main(void) {
  /* A null session is refused before anything is sent. */
  if (ftpbridge_login(NULL, "127.0.0.1", 21, "user", "password")) {
    fprintf(stderr, "ftpbridge_login accepted a null session\n");
    return 1;
  }
  void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  void* glibc_login = libc ? dlsym(libc, "login") : NULL;
  void (*host_login)(const struct utmp*) = login;
  if (glibc_login == NULL || (void*)host_login != glibc_login) {
    fprintf(stderr, "login in this host is not glibc's login(3)\n");
    return 1;
  }
  puts("ftpbridge_login is the library's, login is glibc's");
  return 0;
}
