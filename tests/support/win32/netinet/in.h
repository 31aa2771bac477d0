// Windows build of the test helpers: see sys/socket.h beside this.
#include "sys/socket.h"
