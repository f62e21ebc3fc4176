// A listening TCP socket on 127.0.0.1 and a port the system chose (or `port`:
// an endpoint that comes back where it was), for the peers the tests play (a
// raw byte stream for tcp:, a TNC for agw:).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class TcpListener {
  public:
    explicit TcpListener(int port = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            closeListener();
            return;
        }
        port_ = ntohs(a.sin_port);
    }
    ~TcpListener() { closeListener(); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // The port; 0 when no socket could be opened.
    int port() const { return port_; }
    // A connection that came in within ms (its descriptor, close-on-exec), or -1.
    int accept(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || poll(&p, 1, ms) != 1) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // Stops listening: later connects are refused.
    void closeListener() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on which nothing listens (for a while, at least).
inline int closedPort() {
    TcpListener l;
    return l.port();
}
