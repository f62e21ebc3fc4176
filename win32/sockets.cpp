// Winsock started once for every program, poll(2) over WSAPoll, the epoll set
// crnode's loop uses, and a connected pair of loopback sockets.
#include <poll.h>
#include <sys/epoll.h>

#include <map>
#include <mutex>
#include <vector>

#include "win32/socket_pair.h"

namespace {

// Winsock is started before main() and stays started until the process ends.
struct WinsockStart {
    WinsockStart() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
const WinsockStart winsockStart;

// What a set keeps for a socket: the wanted events as EPOLL bits, turned into poll bits at each
// wait, and the caller's tag, handed back unchanged.
struct Watched {
    uint32_t events;
    epoll_data_t data;
};

// Guards both sets and nextSet. It is not held while a wait blocks, so other threads can change a
// set meanwhile.
std::mutex setsLock;
std::map<int, std::map<int, Watched>> sets;
// Only counts up, so the number of a closed set is not given to a later one.
int nextSet = 1;

}  // namespace

int poll(cr_pollfd* fds, size_t count, int timeoutMs) {
    std::vector<WSAPOLLFD> w;
    // of[k] is the place in fds of w[k], needed because negative entries are left out: descriptors
    // 5, -1, 9 give two entries in w and of = {0, 2}.
    std::vector<size_t> of;
    for (size_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        if (fds[i].fd < 0) continue;
        WSAPOLLFD p{};
        p.fd = static_cast<SOCKET>(fds[i].fd);
        // WSAPoll refuses a request that contains output-only flags such as POLLERR, so only these
        // two pass; errors and hangups are reported unasked.
        p.events = static_cast<SHORT>(fds[i].events & (POLLIN | POLLOUT));
        w.push_back(p);
        of.push_back(i);
    }
    // WSAPoll fails on an empty array, so the time is slept out here; with a negative timeout this
    // does not return.
    if (w.empty()) {
        if (timeoutMs != 0) Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        return 0;
    }
    int n = WSAPoll(w.data(), static_cast<ULONG>(w.size()), timeoutMs);
    if (n <= 0) return n;
    for (size_t k = 0; k < w.size(); ++k) fds[of[k]].revents = w[k].revents;
    return n;
}

int epoll_create1(int) {
    std::lock_guard<std::mutex> hold(setsLock);
    int id = nextSet++;
    sets[id];
    return id;
}

int epoll_ctl(int set, int op, int fd, epoll_event* event) {
    std::lock_guard<std::mutex> hold(setsLock);
    auto s = sets.find(set);
    if (s == sets.end() || fd < 0) return -1;
    auto& members = s->second;
    switch (op) {
        case EPOLL_CTL_ADD:
        case EPOLL_CTL_MOD:
            // A socket closed without leaving the set may come back under the
            // same number: it is taken as new.
            if (op == EPOLL_CTL_MOD && members.count(fd) == 0) return -1;
            members[fd] = Watched{event->events, event->data};
            return 0;
        case EPOLL_CTL_DEL:
            // Only this operation leaves event unread, so it may be null here but not for ADD or
            // MOD.
            return members.erase(fd) == 1 ? 0 : -1;
    }
    return -1;
}

int epoll_wait(int set, epoll_event* events, int max, int timeoutMs) {
    // The wait works on a copy of the set, with tags[i] belonging to fds[i]; a change made during
    // the wait counts from the next call.
    std::vector<cr_pollfd> fds;
    std::vector<Watched> tags;
    {
        std::lock_guard<std::mutex> hold(setsLock);
        auto s = sets.find(set);
        if (s == sets.end()) return -1;
        for (auto& [fd, w] : s->second) {
            short wanted = static_cast<short>(((w.events & EPOLLIN) ? POLLIN : 0) |
                                              ((w.events & EPOLLOUT) ? POLLOUT : 0));
            fds.push_back(cr_pollfd{fd, wanted, 0});
            tags.push_back(w);
        }
    }
    int n = poll(fds.data(), fds.size(), timeoutMs);
    if (n <= 0) return n;
    int out = 0;
    std::lock_guard<std::mutex> hold(setsLock);
    // Looked up again because the set may have been closed while the lock was free.
    auto s = sets.find(set);
    for (size_t i = 0; i < fds.size() && out < max; ++i) {
        short r = fds[i].revents;
        if (r == 0) continue;
        if (r & POLLNVAL) {
            // A closed socket leaves the set, as on Linux.
            if (s != sets.end()) s->second.erase(fds[i].fd);
            continue;
        }
        // One socket gives one event with its bits joined: readable and hung up is 0x001 | 0x010 =
        // 0x011.
        uint32_t e = ((r & POLLIN) ? EPOLLIN : 0u) | ((r & POLLOUT) ? EPOLLOUT : 0u) |
                     ((r & POLLERR) ? EPOLLERR : 0u) | ((r & POLLHUP) ? EPOLLHUP : 0u);
        events[out].events = e;
        events[out].data = tags[i].data;
        ++out;
    }
    // Can be less than n, even 0, when closed sockets were dropped above.
    return out;
}

int epoll_close(int set) {
    std::lock_guard<std::mutex> hold(setsLock);
    return sets.erase(set) == 1 ? 0 : -1;
}

bool makeSocketPair(int fds[2]) {
    fds[0] = fds[1] = -1;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname then writes it into a, which connect
    // uses below.
    a.sin_port = 0;
    int length = sizeof a;
    SOCKET one = INVALID_SOCKET, two = INVALID_SOCKET;
    bool ok = bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) == 0 &&
              listen(listener, 1) == 0;
    if (ok) one = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The listen backlog completes this connection before accept is called, so one thread can make
    // both ends.
    ok =
        ok && one != INVALID_SOCKET && connect(one, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (ok) two = accept(listener, nullptr, nullptr);
    ok = ok && two != INVALID_SOCKET;
    closesocket(listener);
    if (!ok) {
        // Accepting is the last step that can fail, so two never needs closing here.
        if (one != INVALID_SOCKET) closesocket(one);
        return false;
    }
    // Without this, a small wake-up byte could be held back to be joined with later ones.
    BOOL on = TRUE;
    setsockopt(one, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(two, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    fds[0] = static_cast<int>(one);
    fds[1] = static_cast<int>(two);
    return true;
}
