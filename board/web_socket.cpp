// The page server's sockets on Linux.
#include "board/web_socket.h"

#include <fcntl.h>
#include <netdb.h>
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

int listenSocket(const addrinfo& address, std::string& problem) {
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address.ai_protocol);
    int one = 1;
    // SO_REUSEADDR only lets the port be taken again while connections of
    // an earlier run linger in TIME_WAIT; Linux never lets two sockets listen
    // on one port with it (SO_REUSEPORT would, and is never set).
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd, address.ai_addr, address.ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
        problem = errno == EADDRINUSE ? kPortTaken
                  : errno == EACCES   ? "le porte sotto 1024 sono dell'amministratore"
                                      : std::strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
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

void shutdownSending(int fd) {
    shutdown(fd, SHUT_WR);
}

bool makeWakePair(int fds[2]) {
    return socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0;
}

void closeEventSet(int set) {
    if (set >= 0) close(set);
}
