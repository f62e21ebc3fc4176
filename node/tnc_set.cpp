// The TNC sockets in crnode's epoll loop, and the TNCs' part of its end
// (see tnc_set.h).
#include "node/tnc_set.h"

#include <poll.h>
#include <sys/epoll.h>

#include <algorithm>

#include "console/clock.h"

namespace {

// Waits up to ms for any of the ports, then lets each handle what it is
// ready for and run its timers.
void waitOnPorts(std::vector<std::unique_ptr<TncPort>>& ports, int64_t ms) {
    // of[i] is the port behind fds[i]: ports without a socket are skipped, so the index is not
    // that of ports.
    std::vector<pollfd> fds;
    std::vector<TncPort*> of;
    for (auto& p : ports) {
        if (p->fd() < 0) continue;
        short events =
            static_cast<short>((p->wantsRead() ? POLLIN : 0) | (p->wantsWrite() ? POLLOUT : 0));
        fds.push_back(pollfd{p->fd(), events, 0});
        of.push_back(p.get());
    }
    // The guard matters: finish() may pass zero or less once its time runs out, and a negative
    // timeout would make poll() wait without end.
    if (ms > 0) ::poll(fds.data(), fds.size(), static_cast<int>(ms));
    int64_t now = monotonicMilliseconds();
    for (size_t i = 0; i < fds.size(); ++i) {
        short r = fds[i].revents;
        if (r != 0) {
            of[i]->ready(r & (POLLIN | POLLHUP), r & POLLOUT, r & (POLLERR | POLLNVAL), now);
        }
    }
    for (auto& p : ports) p->service(now);
}

}  // namespace

TncSet::TncSet(const NodeOptions& options, Network& net) {
    for (size_t i = 0; i < options.tncs.size(); ++i) {
        ports_.push_back(std::make_unique<TncPort>(kEndpointBase + static_cast<uint32_t>(i),
                                                   options.tncs[i].host, options.tncs[i].port, net,
                                                   options.nodes, options.readStallMs));
    }
    watched_.resize(ports_.size());
}

bool TncSet::open(Text& error) {
    // All addresses are resolved before the first connect starts, so one bad address fails the
    // start with no connection under way.
    for (auto& p : ports_) {
        if (!p->resolve(error)) return false;
    }
    int64_t now = monotonicMilliseconds();
    for (auto& p : ports_) p->start(now);
    return true;
}

void TncSet::watch(int epollFd, int& timeoutMs) {
    int64_t now = monotonicMilliseconds();
    for (size_t i = 0; i < ports_.size(); ++i) {
        TncPort& p = *ports_[i];
        // What epoll was last told about this port. The generation is needed because a new socket
        // may get the closed one's number: 7 closed and 7 made again must be added, not modified.
        Watched& w = watched_[i];
        uint32_t events = (p.wantsRead() ? EPOLLIN : 0u) | (p.wantsWrite() ? EPOLLOUT : 0u);
        // A port closes its socket before it makes another, and a closed
        // socket has left the epoll set by itself.
        if (p.fd() != w.fd || p.generation() != w.generation) w.fd = -1;
        if (p.fd() >= 0) {
            epoll_event ev{};
            ev.events = events;
            ev.data.u64 = kEventBase + i;
            if (w.fd < 0) {
                ::epoll_ctl(epollFd, EPOLL_CTL_ADD, p.fd(), &ev);
            } else if (w.events != events) {
                ::epoll_ctl(epollFd, EPOLL_CTL_MOD, p.fd(), &ev);
            }
            w.fd = p.fd();
            w.generation = p.generation();
            w.events = events;
        }
        int64_t due = p.deadline();
        if (due >= 0) {
            // One millisecond more than the gap, so the deadline has passed when the wait runs
            // out: due 1500 at now 1000 gives 501. A shorter timeoutMs already set stands.
            int wait = due <= now ? 0 : static_cast<int>(due - now) + 1;
            if (timeoutMs < 0 || wait < timeoutMs) timeoutMs = wait;
        }
    }
}

bool TncSet::handle(uint64_t id, uint32_t events) {
    // Ids outside the range are left to the caller; kEventBase + 1 is the second port.
    if (id < kEventBase || id >= kEventBase + ports_.size()) return false;
    TncPort& p = *ports_[id - kEventBase];
    p.ready(events & (EPOLLIN | EPOLLHUP), events & EPOLLOUT, events & EPOLLERR,
            monotonicMilliseconds());
    return true;
}

void TncSet::service() {
    int64_t now = monotonicMilliseconds();
    for (auto& p : ports_) p->service(now);
}

// Runs its own poll() loop, outside epoll. Links are first drained, then sent a disconnect, then
// given a separate time for the answers before the sockets close.
void TncSet::finish() {
    if (ports_.empty()) return;
    for (auto& p : ports_) p->beginShutdown();
    service();
    auto all = [&](bool (TncPort::*test)() const) {
        // A port that is not up passes both tests, so a lost TNC does not hold up the end.
        for (auto& p : ports_) {
            if (!((*p).*test)()) return false;
        }
        return true;
    };
    int64_t until = monotonicMilliseconds() + kShutdownDrainMs;
    while (!all(&TncPort::drained) && monotonicMilliseconds() < until) {
        // waitOnPorts() does not look at deadline(), so the 50 ms cap is what keeps the ports'
        // timers running while no socket stirs.
        waitOnPorts(ports_, std::min<int64_t>(50, until - monotonicMilliseconds()));
    }
    for (auto& p : ports_) p->disconnectAll();
    until = monotonicMilliseconds() + kShutdownAnswerMs;
    while (!all(&TncPort::finished) && monotonicMilliseconds() < until) {
        waitOnPorts(ports_, std::min<int64_t>(50, until - monotonicMilliseconds()));
    }
    for (auto& p : ports_) p->close(500);
}
