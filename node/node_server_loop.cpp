// The part of crnode's event loop that is the same on every platform: which
// events each client is watched for, the cut-off of a client that takes
// nothing of its output for too long, and the requests the network makes of
// the loop (flush, resume, drop), the loop itself, and the end of a client
// and of the loop. The sockets themselves are in node_server.cpp (and its
// Windows counterpart).
#include <poll.h>
#include <sys/epoll.h>

#include <chrono>
#include <memory>
#include <vector>

#include "node/node_server.h"

// Drives the server on one thread: work out how long to sleep, wait in epoll, handle the ready
// events, release paced frames, then serve the requests these steps left in requests_. A client in
// trouble is only marked by cutOff; until closeClient removes it, the code here skips it. This
// function keeps epoll's mask, slot.events and writeWatched_ in step, and cutOffStalled relies on
// that to scan just the clients with output waiting. After a stop, run() ends the links and
// drainAtEnd writes out what it can.
void NodeServer::updateWatch(ClientSlot& slot) {
    LocalClient& client = *slot.client;
    if (client.isCutOff()) return;
    uint32_t events =
        (client.wantsInput() ? EPOLLIN : 0u) | (client.pendingSize() > 0 ? EPOLLOUT : 0u);
    if (events == slot.events) return;
    if ((events & EPOLLOUT) != 0) {
        writeWatched_.insert(client.endpointId);
    } else {
        writeWatched_.erase(client.endpointId);
    }
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = client.endpointId;
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, client.fd(), &ev);
    slot.events = events;
}

void NodeServer::cutOffStalled(int& timeoutMs) {
    if (writeWatched_.empty()) return;
    auto now = NodeClock::now();
    auto limit = std::chrono::milliseconds(options_.readStallMs);
    for (uint32_t id : writeWatched_) {
        auto it = clients_.find(id);
        if (it == clients_.end() || it->second.client->isCutOff()) continue;
        auto deadline = it->second.lastWritten + limit;
        // The id stays in writeWatched_ until closeClient, since erasing it here would break the
        // iteration.
        if (deadline <= now) {
            it->second.client->cutOff();
            continue;
        }
        // The cast rounds down, so one is added: 0.4 ms left gives 1, where 0 would make the loop
        // spin until the deadline.
        int wait =
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) +
            1;
        if (timeoutMs < 0 || wait < timeoutMs) timeoutMs = wait;
    }
}

void NodeServer::flushRequested() {
    std::vector<uint32_t> ids;
    // Requests made while these are served land in the emptied list, not in the one being walked;
    // serveRequests goes round again for them.
    ids.swap(requests_.flush);
    for (uint32_t id : ids) {
        auto it = clients_.find(id);
        if (it == clients_.end()) continue;
        it->second.client->flushTaken();
        if (!it->second.client->isCutOff()) flushClient(it->second);
    }
}

void NodeServer::serveRequests() {
    // Each step can ask for more: a dropped client's links end, which gives the far ends output,
    // and resumed input can do the same. Flushing last sends both in the same round.
    do {
        dropRequested();
        resumeRequested();
        flushRequested();
    } while (!requests_.drop.empty() || !requests_.resume.empty() || !requests_.flush.empty());
}

void NodeServer::resumeRequested() {
    std::vector<uint32_t> ids;
    ids.swap(requests_.resume);
    for (uint32_t id : ids) {
        auto it = clients_.find(id);
        if (it == clients_.end()) continue;
        LocalClient& client = *it->second.client;
        client.resumeTaken();
        if (client.isCutOff()) continue;
        client.continueInput();
        // Input may be wanted again now, and epoll reports none until EPOLLIN is back in the mask.
        updateWatch(it->second);
    }
}

void NodeServer::dropRequested() {
    while (!requests_.drop.empty()) {
        std::vector<uint32_t> ids;
        ids.swap(requests_.drop);
        for (uint32_t id : ids) closeClient(id);
    }
}

void NodeServer::run() {
    std::vector<epoll_event> events(256);
    bool stopping = false;
    while (!stopping) {
        int timeout = -1;
        for (;;) {  // each round drops at least one client
            // Starts afresh each round, because the client that set the last timeout may have been
            // dropped since.
            timeout = -1;
            cutOffStalled(timeout);
            if (requests_.drop.empty()) break;
            serveRequests();
        }
        NodeClock::time_point due;
        if (net_.nextDue(due)) {
            auto now = NodeClock::now();
            int wait = due <= now
                           ? 0
                           : static_cast<int>(
                                 std::chrono::duration_cast<std::chrono::milliseconds>(due - now)
                                     .count()) +
                                 1;
            // The earlier of the stall deadline and the next paced frame wins; -1 means no limit
            // so far.
            if (timeout < 0 || wait < timeout) timeout = wait;
        }
        tncs_.watch(epollFd_, timeout);
        int n = ::epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), timeout);
        // An interrupted wait leaves n at -1: no events are handled, but the rest of the pass
        // still runs.
        if (n < 0 && !waitInterrupted()) break;
        for (int i = 0; i < n; ++i) {
            uint64_t id = events[i].data.u64;
            if (id == kListenId) {
                acceptClients();
            } else if (id == kStopId) {
                // The other events of this pass are still handled; the loop ends after it.
                stopping = true;
            } else if (!tncs_.handle(id, events[i].events)) {
                auto it = clients_.find(static_cast<uint32_t>(id));
                if (it == clients_.end() || it->second.client->isCutOff()) continue;
                LocalClient& client = *it->second.client;
                if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                    if (client.wantsInput()) {
                        readClient(client);
                    } else if (events[i].events & (EPOLLHUP | EPOLLERR)) {
                        // epoll reports a hangup or error even when not asked to, so leaving this
                        // client alone would wake every wait at once.
                        client.cutOff();  // gone while it was not read
                    }
                }
                // Checked anew, since the read above may have cut the client off.
                if ((events[i].events & EPOLLOUT) && !client.isCutOff()) {
                    flushClient(it->second);
                }
                if (!client.isCutOff()) updateWatch(it->second);
            }
        }
        net_.releaseDue(NodeClock::now());
        tncs_.service();
        serveRequests();
    }
    closeSocketFd(listenFd_);
    // Keeps the destructor from closing the same number again.
    listenFd_ = -1;
    // Comes before the drain, so that the notices of ended links are among the output written out.
    net_.shutdown();
    tncs_.finish();
    drainAtEnd();
}

void NodeServer::closeClient(uint32_t id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    // Taken out of the map first, so a request for this id finds nothing from here on, while the
    // object stays alive for endpointGone and for its descriptor.
    std::unique_ptr<LocalClient> client = std::move(it->second.client);
    clients_.erase(it);
    writeWatched_.erase(id);
    net_.endpointGone(*client);
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, client->fd(), nullptr);
    closeSocketFd(client->fd());
}

void NodeServer::drainAtEnd() {
    auto deadline = NodeClock::now() + std::chrono::milliseconds(500);
    for (;;) {
        std::vector<pollfd> waiting;
        for (auto& [id, slot] : clients_) {
            if (slot.client->isCutOff()) continue;
            flushClient(slot);
            if (!slot.client->isCutOff() && slot.client->pendingSize() > 0) {
                waiting.push_back(pollfd{slot.client->fd(), POLLOUT, 0});
            }
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - NodeClock::now());
        // Half a second covers all clients together: if 120 ms are gone, poll waits at most 380 ms
        // more. Each round then tries every client again, whichever woke it.
        if (waiting.empty() || left.count() <= 0) break;
        ::poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
    }
    for (auto& [id, slot] : clients_) closeSocketFd(slot.client->fd());
    // With the map empty, the destructor has no client descriptors left to close twice.
    clients_.clear();
}
