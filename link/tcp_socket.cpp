/*
 * Opens TCP connections without blocking and moves bytes over them. A connect either finishes at
 * once or stays pending until poll reports the socket writable, and SO_ERROR then gives its
 * outcome; connectTcpWithin runs that whole sequence under a deadline. The caller owns the
 * descriptor it gets and ends it with closeTcp.
 */
#include "link/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/clock.h"

namespace {

void keepAlive(int fd) {
    // In seconds: after 10 idle, 3 unanswered probes 5 apart end the connection, so a silent peer
    // is noticed after about 10 + 3 * 5 = 25.
    int on = 1, idle = 10, interval = 5, count = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

ConnectStart startTcpConnect(const TcpAddress& address, int& fd) {
    // Length 0 is a TcpAddress that was never resolved.
    if (address.length == 0) return ConnectStart::failed;
    const auto* sa = reinterpret_cast<const sockaddr*>(address.bytes);
    fd = socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return ConnectStart::failed;
    keepAlive(fd);
    if (connect(fd, sa, address.length) == 0) return ConnectStart::done;
    if (errno == EINPROGRESS) return ConnectStart::pending;
    close(fd);
    fd = -1;
    return ConnectStart::failed;
}

bool finishTcpConnect(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so ask once per connect.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    if (error != 0) errno = error;  // for socketFailure()
    return error == 0;
}

Text socketFailure() {
    return std::strerror(errno);
}

int connectTcpWithin(const TcpAddress& address, int timeoutMs) {
    int fd = -1;
    ConnectStart start = startTcpConnect(address, fd);
    if (start == ConnectStart::failed) return -1;
    if (start == ConnectStart::done) return fd;
    // A fixed end time keeps signals from stretching the wait: interrupted after 1200 of 3000 ms,
    // poll gets 1800.
    int64_t until = monotonicMilliseconds() + timeoutMs;
    for (;;) {
        int64_t left = until - monotonicMilliseconds();
        if (left <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n == 1 && finishTcpConnect(fd)) return fd;
        // close may overwrite errno, which socketFailure reads.
        int failed = errno;
        close(fd);
        errno = failed;
        return -1;
    }
    close(fd);
    errno = ETIMEDOUT;
    return -1;
}

long tcpSend(int fd, const char* bytes, size_t count) {
    for (;;) {
        ssize_t n = send(fd, bytes, count, MSG_NOSIGNAL);
        // May be less than count; the caller keeps the rest.
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

long tcpReceive(int fd, char* bytes, size_t count) {
    // recv would return 0 here too, which below means the peer closed.
    if (count == 0) return 0;
    for (;;) {
        ssize_t n = recv(fd, bytes, count, 0);
        if (n > 0) return static_cast<long>(n);
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

void closeTcp(int fd) {
    if (fd >= 0) close(fd);
}
