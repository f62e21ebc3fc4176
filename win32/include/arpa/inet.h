// The POSIX socket header <arpa/inet.h> on Windows: Winsock (see winsock_base.h).
#pragma once
#include <winsock_base.h>
