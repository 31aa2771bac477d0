/* A host of the installed library: the calls every host starts with. */
#include <stdio.h>
#include <string.h>

#include <ftpbridge.h>

int main(void) {
  char buffer[8] = {0};
  if (test(buffer) != 3 || strcmp(buffer, "kkk") != 0) {
    fprintf(stderr, "consumer: test() wrote \"%s\"\n", buffer);
    return 1;
  }
  ftpbridge_handle session = getCFtpClient();
  if (session == NULL || IsConnected(session)) {
    fprintf(stderr, "consumer: getCFtpClient() gave no fresh session\n");
    return 1;
  }
  releaseCFtpClient(session);
  puts("consumer: test() and a session worked");
  return 0;
}
