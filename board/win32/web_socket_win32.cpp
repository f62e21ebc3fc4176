// The page server's sockets on Windows, over Winsock (win32/include gives the
// POSIX names), with a loopback socket pair for the wake.
#include <sys/epoll.h>
#include <winsock_base.h>

#include <string>

#include "board/web_socket.h"
#include "win32/socket_pair.h"

int listenSocket(const addrinfo& address, std::string& problem) {
    SOCKET s = WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    int fd = s == INVALID_SOCKET ? -1 : static_cast<int>(s);
    // The port is this server's alone while it runs (no SO_REUSEADDR on
    // Windows: it would let another program take the same port).
    BOOL one = TRUE;
    bool ok = fd >= 0 &&
              setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                         sizeof one) == 0 &&
              setSocketNonBlocking(fd) &&
              bind(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0 &&
              listen(s, SOMAXCONN) == 0;
    if (!ok) {
        int error = WSAGetLastError();
        problem = error == WSAEADDRINUSE || error == WSAEACCES ? std::string(kPortTaken)
                                                               : "errore " + std::to_string(error);
        closeSocket(fd);
        return -1;
    }
    return fd;
}

int acceptConnection(int listening) {
    for (;;) {
        SOCKET s = accept(static_cast<SOCKET>(listening), nullptr, nullptr);
        if (s == INVALID_SOCKET) {
            if (WSAGetLastError() == WSAECONNRESET) continue;  // gone before it was taken
            return -1;
        }
        int fd = static_cast<int>(s);
        SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        setSocketNonBlocking(fd);
        BOOL one = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        return fd;
    }
}

void shutdownSending(int fd) {
    shutdown(static_cast<SOCKET>(fd), SD_SEND);
}

bool makeWakePair(int fds[2]) {
    if (!makeSocketPair(fds)) return false;
    setSocketNonBlocking(fds[0]);
    setSocketNonBlocking(fds[1]);
    return true;
}

void closeEventSet(int set) {
    if (set >= 0) epoll_close(set);
}
