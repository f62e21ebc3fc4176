// Sockets of crnode, the one place that touches them on Linux; their set-up
// is in node_server_open.cpp and the loop over them in node_server_loop.cpp,
// both the same on every platform.
//
// One epoll set holds the listening socket, an eventfd that stop() writes
// to, and every client. Each pass reads at most one buffer from each ready
// client that wants input, lets paced frames due by then go on, writes out
// what clients have waiting, takes up again the clients the network resumed,
// and drops the clients that were cut off (garbage, a client that reads
// nothing for too long, a closed or broken socket): their callsigns are freed
// and their links end with a 'd' to the far end.
#include "node/node_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr size_t kReadSize = 64 * 1024;
constexpr int kAcceptsPerPass = 64;

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

NodeServer::NodeServer(const NodeOptions& options)
    : options_(options),
      net_(options.nodes, options.baud),
      tncs_(options_, net_),
      readBuffer_(kReadSize) {
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

NodeServer::~NodeServer() {
    for (auto& [id, slot] : clients_) ::close(slot.client->fd());
    clients_.clear();
    closeFd(listenFd_);
    closeFd(epollFd_);
    closeFd(spareFd_);
    closeFd(stopFd_);
}

int NodeServer::listenSocket(const addrinfo* a, Text& why) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

Text NodeServer::lastSocketError() {
    return std::strerror(errno);
}

void NodeServer::stop() {
    uint64_t one = 1;
    if (::write(stopFd_, &one, sizeof one) < 0) {
        // The counter is full: a stop is pending anyway.
    }
}

void NodeServer::acceptClients() {
    for (int i = 0; i < kAcceptsPerPass; ++i) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE) && spareFd_ >= 0) {
                // Out of descriptors: take the waiting connection and close it,
                // so that it does not keep the loop spinning.
                closeFd(spareFd_);
                int dropped = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (dropped >= 0) ::close(dropped);
                spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        uint32_t id = nextClientId_++;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            continue;
        }
        ClientSlot& slot = clients_[id];
        slot.client = std::make_unique<LocalClient>(id, fd, net_, requests_);
        slot.events = EPOLLIN;
    }
}

void NodeServer::readClient(LocalClient& client) {
    ssize_t r = ::recv(client.fd(), readBuffer_.data(), readBuffer_.size(), 0);
    if (r > 0) {
        client.receive(readBuffer_.data(), static_cast<size_t>(r));
    } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        client.cutOff();
    }
}

void NodeServer::flushClient(ClientSlot& slot) {
    LocalClient& client = *slot.client;
    bool wrote = false;
    while (client.pendingSize() > 0) {
        ssize_t w = ::send(client.fd(), client.pendingData(), client.pendingSize(),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            wrote = true;
            client.consume(static_cast<size_t>(w));
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            client.cutOff();
            return;
        }
    }
    // Output left waiting: the stall time runs from the last bytes that went out.
    if (client.pendingSize() > 0 && (wrote || (slot.events & EPOLLOUT) == 0)) {
        slot.lastWritten = NodeClock::now();
    }
    updateWatch(slot);
}

void NodeServer::closeSocketFd(int fd) {
    if (fd >= 0) ::close(fd);
}

bool NodeServer::waitInterrupted() {
    return errno == EINTR;
}
