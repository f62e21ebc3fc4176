/*
 * Holds a listening socket for the object's whole life and the connection last taken from it.
 * accept() must succeed before send() or the reads can move data; drop() closes the connection but
 * keeps the listener and its port, so the program can connect again. Incoming bytes go through
 * readSome() into received, whose end readUntil() compares with the suffix.
 */
#include "tests/support/tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

TcpPeer::TcpPeer(int receiveBuffer) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
        setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    // Port 0 makes the system choose, so getsockname has to tell which port it was. If a step
    // fails, port_ stays 0.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        listen(listener_, 4) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port_ = ntohs(a.sin_port);
    }
}

TcpPeer::~TcpPeer() {
    if (conn_ >= 0) close(conn_);
    if (listener_ >= 0) close(listener_);
}

bool TcpPeer::accept(int timeoutMs) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    timeval limit{5, 0};
    if (conn_ >= 0) setsockopt(conn_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return conn_ >= 0;
}

void TcpPeer::drop() {
    if (conn_ >= 0) close(conn_);
    conn_ = -1;
}

bool TcpPeer::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished program into an error return instead of a SIGPIPE that
        // would end the test. One call may take only part of the bytes, hence the loop.
        ssize_t n = ::send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TcpPeer::readUntil(const std::string& suffix, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The size test comes first because the subtraction would wrap around on a shorter text. Text
    // already received counts, so a caller clears received between exchanges.
    while (received.size() < suffix.size() ||
           received.compare(received.size() - suffix.size(), suffix.size(), suffix) != 0) {
        // Each read gets only the time still left, so data trickling in cannot stretch the whole
        // wait.
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0 || !readSome(left)) return false;
    }
    return true;
}

bool TcpPeer::readSome(int timeoutMs) {
    pollfd p{conn_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    char buf[4096];
    ssize_t n = recv(conn_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    received.append(buf, static_cast<size_t>(n));
    return true;
}
