// The POSIX socket header <sys/socket.h> on Windows: Winsock (see winsock_base.h).
#pragma once
#include <winsock_base.h>
