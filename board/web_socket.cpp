// The page server's sockets on Linux.
#include "board/web_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A descriptor kept for the moment there is none left: given up, it lets a
// waiting connection be taken and closed, so that the listening socket does
// not stay readable for ever.
int spare = -1;

}  // namespace

int listenOnPort(const char* host, int& port, std::string& problem) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host, std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        problem = gai_strerror(rc);
        return -1;
    }
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    found->ai_protocol);
    int one = 1;
    // SO_REUSEADDR only lets the port be taken again while connections of
    // an earlier run linger in TIME_WAIT; Linux never lets two sockets listen
    // on one port with it (SO_REUSEPORT would, and is never set).
    bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
              bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0;
    freeaddrinfo(found);
    if (!ok) {
        problem = errno == EADDRINUSE ? kPortTaken
                  : errno == EACCES   ? "le porte sotto 1024 sono dell'amministratore"
                                      : std::strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    if (bound.ss_family == AF_INET) port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    if (bound.ss_family == AF_INET6) {
        port = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    if (spare < 0) spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd;
}

int acceptConnection(int listening) {
    for (;;) {
        int fd = accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if ((errno == EMFILE || errno == ENFILE) && spare >= 0) {
            close(spare);
            int dropped = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (dropped >= 0) close(dropped);
            spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        return -1;
    }
}

long readSome(int fd, char* into, size_t size) {
    for (;;) {
        ssize_t n = recv(fd, into, size, 0);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kSocketWouldWait;
        return kSocketClosed;
    }
}

long writeSome(int fd, const char* from, size_t size) {
    for (;;) {
        ssize_t n = send(fd, from, size, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kSocketWouldWait;
        return kSocketClosed;
    }
}

void shutdownSending(int fd) {
    shutdown(fd, SHUT_WR);
}

void closeConnection(int fd) {
    if (fd >= 0) close(fd);
}

bool makeWakePair(int fds[2]) {
    return socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0;
}

void closeEventSet(int set) {
    if (set >= 0) close(set);
}
