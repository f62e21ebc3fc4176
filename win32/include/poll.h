// poll(2) on Windows, over WSAPoll: for sockets only, which is what the
// programs poll outside the one wait of the console (console/win32). The
// descriptor is an int, as in POSIX, so that brace-initialised pollfds of the
// POSIX code build unchanged.
#pragma once

#include <winsock_base.h>

#include <cstddef>

struct cr_pollfd {
    int fd;
    short events;
    short revents;
};
#define pollfd cr_pollfd

// Waits up to timeoutMs (-1: no limit) for the sockets; the count of ready
// ones, 0 when the time ran out, -1 on failure. Entries with fd < 0 are
// ignored, as poll(2) does.
int poll(cr_pollfd* fds, size_t count, int timeoutMs);
