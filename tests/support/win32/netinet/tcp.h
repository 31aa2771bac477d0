// Windows build of the test helpers: TCP_NODELAY comes with Windows Sockets
// (see sys/socket.h beside this).
#include "sys/socket.h"
