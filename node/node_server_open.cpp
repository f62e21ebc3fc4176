// crnode's listening socket and event loop set up, the same on every
// platform: the socket itself is made by the platform's listenSocket().
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <string>

#include "node/node_server.h"

bool NodeServer::open(Text& error) {
    const Text where = options_.listenHost + ":" + std::to_string(options_.listenPort);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(options_.listenHost.c_str(), std::to_string(options_.listenPort).c_str(),
                           &hints, &found);
    if (rc != 0) {
        error = "crnode: impossibile ascoltare su " + where + ": " + ::gai_strerror(rc);
        return false;
    }
    Text why;
    for (addrinfo* a = found; a != nullptr && listenFd_ < 0; a = a->ai_next) {
        listenFd_ = listenSocket(a, why);
    }
    ::freeaddrinfo(found);
    if (listenFd_ < 0) {
        error = "crnode: impossibile ascoltare su " + where + ": " + why;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
    if (bound.ss_family == AF_INET) {
        port_ = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    } else if (bound.ss_family == AF_INET6) {
        port_ = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenId;
    bool ok =
        epollFd_ >= 0 && stopFd_ >= 0 && ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev) == 0;
    ev.data.u64 = kStopId;
    ok = ok && ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, stopFd_, &ev) == 0;
    if (!ok) {
        error = "crnode: impossibile preparare il ciclo degli eventi: " + lastSocketError();
        return false;
    }
    return tncs_.open(error);
}
