// A connected pair of loopback TCP sockets: on Windows the way a thread that
// blocks on something other than a socket (the console, a serial port) wakes
// the one wait, which waits on sockets.
#pragma once

// Sets fds[0] and fds[1] to the two ends (blocking; either may be made
// non-blocking). False, and both -1, when it cannot.
bool makeSocketPair(int fds[2]);
