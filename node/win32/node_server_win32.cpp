// Sockets of crnode on Windows, over Winsock, for the same set-up and loop as
// on Linux (node_server_open.cpp, node_server_loop.cpp), with the epoll set of
// win32/include/sys/epoll.h and a loopback socket pair in place of the eventfd that stop() writes
// to (its other end kept in spareFd_, which Windows, without a descriptor limit, does not need).
//
// One epoll set holds the listening socket, an eventfd that stop() writes
// to, and every client. Each pass reads at most one buffer from each ready
// client that wants input, lets paced frames due by then go on, writes out
// what clients have waiting, takes up again the clients the network resumed,
// and drops the clients that were cut off (garbage, a client that reads
// nothing for too long, a closed or broken socket): their callsigns are freed
// and their links end with a 'd' to the far end.
#include <poll.h>
#include <sys/epoll.h>
#include <winsock_base.h>

#include <cstring>
#include <string>

#include "node/node_server.h"
#include "win32/socket_pair.h"

namespace {

constexpr size_t kReadSize = 64 * 1024;
constexpr int kAcceptsPerPass = 64;

void closeFd(int& fd) {
    closeSocket(fd);
    fd = -1;
}

}  // namespace

NodeServer::NodeServer(const NodeOptions& options)
    : options_(options),
      net_(options.nodes, options.baud),
      tncs_(options_, net_),
      readBuffer_(kReadSize) {
    int pair[2];
    if (makeSocketPair(pair)) {
        stopFd_ = pair[0];
        spareFd_ = pair[1];
        setSocketNonBlocking(stopFd_);
    }
}

NodeServer::~NodeServer() {
    for (auto& [id, slot] : clients_) closeSocket(slot.client->fd());
    clients_.clear();
    closeFd(listenFd_);
    if (epollFd_ >= 0) epoll_close(epollFd_);
    epollFd_ = -1;
    closeFd(spareFd_);
    closeFd(stopFd_);
}

int NodeServer::listenSocket(const addrinfo* a, Text& why) {
    SOCKET s = ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        why = lastSocketError();
        return -1;
    }
    int fd = static_cast<int>(s);
    // The port is this server's alone while it runs (no SO_REUSEADDR on
    // Windows: it would let another program take the same port).
    BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                 sizeof one);
    if (!setSocketNonBlocking(fd) || ::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 ||
        ::listen(s, SOMAXCONN) != 0) {
        why = lastSocketError();
        closeSocket(fd);
        return -1;
    }
    return fd;
}

Text NodeServer::lastSocketError() {
    return systemErrorText(static_cast<DWORD>(WSAGetLastError()));
}

void NodeServer::stop() {
    char one = 1;
    if (::send(static_cast<SOCKET>(spareFd_), &one, 1, 0) < 0) {
        // The pair is full: a stop is pending anyway.
    }
}

void NodeServer::acceptClients() {
    for (int i = 0; i < kAcceptsPerPass; ++i) {
        SOCKET s = ::accept(static_cast<SOCKET>(listenFd_), nullptr, nullptr);
        if (s == INVALID_SOCKET) {
            if (WSAGetLastError() == WSAECONNRESET) continue;  // gone before it was taken
            return;
        }
        int fd = static_cast<int>(s);
        SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        setSocketNonBlocking(fd);
        BOOL one = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        uint32_t id = nextClientId_++;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            closeSocket(fd);
            continue;
        }
        ClientSlot& slot = clients_[id];
        slot.client = std::make_unique<LocalClient>(id, fd, net_, requests_);
        slot.events = EPOLLIN;
    }
}

void NodeServer::readClient(LocalClient& client) {
    int r = ::recv(static_cast<SOCKET>(client.fd()), readBuffer_.data(),
                   static_cast<int>(readBuffer_.size()), 0);
    if (r > 0) {
        client.receive(readBuffer_.data(), static_cast<size_t>(r));
    } else if (r == 0 || !socketWouldBlock()) {
        client.cutOff();
    }
}

void NodeServer::flushClient(ClientSlot& slot) {
    LocalClient& client = *slot.client;
    bool wrote = false;
    while (client.pendingSize() > 0) {
        size_t size = client.pendingSize();
        int w = ::send(static_cast<SOCKET>(client.fd()), client.pendingData(),
                       size > (1u << 30) ? (1 << 30) : static_cast<int>(size), 0);
        if (w > 0) {
            wrote = true;
            client.consume(static_cast<size_t>(w));
        } else if (w < 0 && socketWouldBlock()) {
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
    closeSocket(fd);
}

bool NodeServer::waitInterrupted() {
    return false;  // no signals interrupt a wait on Windows
}
