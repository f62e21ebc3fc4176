// The part of crnode's event loop that is the same on every platform: which
// events each client is watched for, the cut-off of a client that takes
// nothing of its output for too long, and the requests the network makes of
// the loop (flush, resume, drop). The sockets themselves are in
// node_server.cpp (and its Windows counterpart).
#include <sys/epoll.h>

#include <chrono>
#include <vector>

#include "node/node_server.h"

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
        if (deadline <= now) {
            it->second.client->cutOff();
            continue;
        }
        int wait =
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) +
            1;
        if (timeoutMs < 0 || wait < timeoutMs) timeoutMs = wait;
    }
}

void NodeServer::flushRequested() {
    std::vector<uint32_t> ids;
    ids.swap(requests_.flush);
    for (uint32_t id : ids) {
        auto it = clients_.find(id);
        if (it == clients_.end()) continue;
        it->second.client->flushTaken();
        if (!it->second.client->isCutOff()) flushClient(it->second);
    }
}

void NodeServer::serveRequests() {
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
