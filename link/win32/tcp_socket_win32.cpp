// TCP for the tcp: and agw: backends on Windows, over Winsock: the same
// non-blocking sockets, keep-alive and no-delay as on Linux.
#include <poll.h>
#include <winsock_base.h>

#include "link/tcp_socket.h"
// After the Winsock headers, which it needs.
#include <mstcpip.h>

#include <cstring>
#include <string>

#include "console/clock.h"

namespace {

// Results of these calls are ignored: a socket that refuses an option still connects, only without
// that tuning.
void keepAlive(SOCKET s) {
    BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // A dead peer noticed as on Linux: first probe after 10 s idle, then
    // every 5 s (Windows sends its own fixed count of probes).
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = 10000;
    values.keepaliveinterval = 5000;
    DWORD returned = 0;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
             nullptr);
}

}  // namespace

// Starts a connect without waiting for it. On done or pending the caller owns fd and must close
// it; on failed fd is -1 and nothing is left open.
ConnectStart startTcpConnect(const TcpAddress& address, int& fd) {
    fd = -1;
    if (address.length == 0) return ConnectStart::failed;
    const auto* sa = reinterpret_cast<const sockaddr*>(address.bytes);
    SOCKET s = WSASocketW(sa->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return ConnectStart::failed;
    fd = static_cast<int>(s);
    // Must come before connect(), which would otherwise block until the peer answers or the system
    // gives up.
    setSocketNonBlocking(fd);
    keepAlive(s);
    if (connect(s, sa, static_cast<int>(address.length)) == 0) return ConnectStart::done;
    int e = WSAGetLastError();
    // The handshake goes on in the background; finishTcpConnect() gives its outcome once poll()
    // reports the socket.
    if (e == WSAEWOULDBLOCK || e == WSAEINPROGRESS) return ConnectStart::pending;
    closesocket(s);
    fd = -1;
    return ConnectStart::failed;
}

// Call only after poll() has reported the socket: SO_ERROR is also 0 while the connect is still
// under way.
bool finishTcpConnect(int fd) {
    int error = 0;
    int length = sizeof error;
    if (getsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                   &length) != 0) {
        return false;
    }
    if (error != 0) WSASetLastError(error);  // for socketFailure()
    return error == 0;
}

Text socketFailure() {
    return systemErrorText(static_cast<DWORD>(WSAGetLastError()));
}

// Gives a connected socket, still non-blocking, or -1. With a timeout of 0 or less only a connect
// that completes at once succeeds.
int connectTcpWithin(const TcpAddress& address, int timeoutMs) {
    int fd = -1;
    ConnectStart start = startTcpConnect(address, fd);
    if (start == ConnectStart::failed) return -1;
    if (start == ConnectStart::done) return fd;
    int64_t until = monotonicMilliseconds() + timeoutMs;
    for (;;) {
        // Worked out anew each round, so an early wake-up of poll() neither shortens nor extends
        // the total wait.
        int64_t left = until - monotonicMilliseconds();
        if (left <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n == 0) continue;
        // Asked even when only an error came, so that the reason is known.
        const bool connected = n == 1 && finishTcpConnect(fd);
        if (connected && (p.revents & POLLOUT)) return fd;
        int failed = WSAGetLastError();
        if (failed == 0) failed = WSAECONNREFUSED;
        closesocket(static_cast<SOCKET>(fd));
        // Set after closesocket(), which may change the last error that socketFailure() reads.
        WSASetLastError(failed);
        return -1;
    }
    closesocket(static_cast<SOCKET>(fd));
    WSASetLastError(WSAETIMEDOUT);
    return -1;
}

// Gives the bytes accepted, possibly fewer than count, 0 when the socket cannot take more now, or
// -1 on failure.
long tcpSend(int fd, const char* bytes, size_t count) {
    // send() takes an int length: of 3 GiB, at most 1 GiB is offered, and the caller sends the
    // rest.
    int chunk = count > (1u << 30) ? (1 << 30) : static_cast<int>(count);
    int n = send(static_cast<SOCKET>(fd), bytes, chunk, 0);
    if (n >= 0) return n;
    return socketWouldBlock() ? 0 : -1;
}

long tcpReceive(int fd, char* bytes, size_t count) {
    // Without this, recv() could give 0 for an empty buffer, which below means that the peer has
    // closed.
    if (count == 0) return 0;
    int chunk = count > (1u << 30) ? (1 << 30) : static_cast<int>(count);
    int n = recv(static_cast<SOCKET>(fd), bytes, chunk, 0);
    if (n > 0) return n;
    // An orderly close by the peer is reported like an error, since 0 means no data yet.
    if (n == 0) return -1;
    return socketWouldBlock() ? 0 : -1;
}

void closeTcp(int fd) {
    closeSocket(fd);
}
