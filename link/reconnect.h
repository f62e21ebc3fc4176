// The step a link that lost its TCP endpoint takes once its pause
// (retry_pause.h) is over: the `agw:` backend and crnode's TNC ports both
// reach their TNC again this way.
#pragma once

#include <cstdint>

#include "link/tcp_socket.h"

// Starts connecting `fd` to `address` again. done: fd is connected; pending:
// fd becomes usable once writable (finishTcpConnect tells), and `deadline` is
// set to `giveUpAt`, when the caller gives the attempt up; failed: fd is -1
// and the caller waits a further pause.
inline ConnectStart reconnectTcp(const TcpAddress& address, int& fd, int64_t giveUpAt,
                                 int64_t& deadline) {
    ConnectStart r = startTcpConnect(address, fd);
    if (r == ConnectStart::pending) deadline = giveUpAt;
    if (r == ConnectStart::failed) fd = -1;
    return r;
}
