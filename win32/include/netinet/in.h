// The POSIX socket header <netinet/in.h> on Windows: Winsock (see winsock_base.h).
#pragma once
#include <winsock_base.h>
