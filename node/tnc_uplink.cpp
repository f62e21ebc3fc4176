// Radio stations reaching the nodes through a TNC: the AGW frames of the
// uplink and the life of each radio link (see tnc_uplink.h).
//
// A radio link is up from the TNC's 'C' until its 'd' or until the network
// ends it. When the network ends it (the station said "B", the node ends),
// the link is drained: Y until the TNC has nothing outstanding on it, for
// kDrainMs at most, then d, and the link is forgotten when the TNC answers
// with its own d (or after kAnswerMs). A link the TNC reports down or lost is
// ended in the network at once. A station's callsign is held in the network
// for the uplink while the station has a link up, and freed after.
#include "node/tnc_uplink.h"

#include <algorithm>

#include "link/callsign.h"

TncUplink::TncUplink(uint32_t id, Network& net, const std::vector<Text>& nodes, Text& wire)
    : Endpoint(id), net_(net), nodes_(nodes), wire_(wire) {}

bool TncUplink::isNode(const Text& call) const {
    return std::find(nodes_.begin(), nodes_.end(), call) != nodes_.end();
}

void TncUplink::send(char kind, const Text& from, const Text& to, const Text& data) {
    wire_ += agwFrameBytes(kind, from, to, data);
}

void TncUplink::tncUp() {
    registered_.clear();
    refused_.clear();
    for (const Text& node : nodes_) send('X', node, Text());
}

void TncUplink::setWireLimit(size_t limit) {
    bool hadRoom = canTake();
    wireLimit_ = limit;
    if (!hadRoom && canTake()) net_.endpointHasRoom(*this);
}

void TncUplink::tncLost() {
    links_.clear();
    stations_.clear();
    toEnd_.clear();
    registered_.clear();
    cut_ = false;
    paused_ = false;
    net_.endpointGone(*this);
}

void TncUplink::frame(const AgwFrame& f, int64_t now) {
    switch (f.kind) {
        case 'X': {
            Text node = canonicalCallsign(f.callFrom);
            if (!isNode(node)) return;
            if (!f.data.empty() && f.data[0] == '\x01') {
                registered_.insert(node);
            } else {
                refused_.push_back(node);
            }
            return;
        }
        case 'C':
            return onConnect(f);
        case 'D':
            return onData(f);
        case 'd':
            return onDisconnect(f);
        case 'Y':
            return onOutstanding(f, now);
        default:
            return;
    }
}

void TncUplink::onConnect(const AgwFrame& f) {
    Text station = canonicalCallsign(f.callFrom);
    Text node = canonicalCallsign(f.callTo);
    if (!isNode(node)) return;
    Key key{station, node};
    auto it = links_.find(key);
    // The same link set up again by the station: its session goes on.
    if (it != links_.end() && it->second.state == State::up) return;
    if (shuttingDown_ || (it == links_.end() && links_.size() >= kMaxLinks)) {
        send('d', node, f.callFrom);
        return;
    }
    RadioLink link;
    link.onAir = f.callFrom;
    link.node = node;
    links_[key] = link;
    net_.connect(*this, station, node);
}

void TncUplink::onData(const AgwFrame& f) {
    Key key{canonicalCallsign(f.callFrom), canonicalCallsign(f.callTo)};
    auto it = links_.find(key);
    if (it == links_.end() || it->second.state != State::up) return;
    if (!net_.send(*this, key.first, key.second, f.data)) paused_ = true;
}

void TncUplink::onDisconnect(const AgwFrame& f) {
    Key key{canonicalCallsign(f.callFrom), canonicalCallsign(f.callTo)};
    auto it = links_.find(key);
    if (it == links_.end()) return;
    bool wasUp = it->second.state == State::up;
    links_.erase(it);
    if (wasUp) net_.disconnect(*this, key.first, key.second);
}

void TncUplink::onOutstanding(const AgwFrame& f, int64_t now) {
    // The answer names the link as it was asked: own (the node) to the station.
    Key key{canonicalCallsign(f.callTo), canonicalCallsign(f.callFrom)};
    auto it = links_.find(key);
    if (it == links_.end() || it->second.state != State::draining || !it->second.asked) return;
    RadioLink& link = it->second;
    link.asked = false;
    if (agwReadUint32(f.data, 0) == 0) {
        sendDisconnect(link, now);
    } else {
        link.nextAt = now + kQueryPauseMs;
    }
}

void TncUplink::sendDisconnect(RadioLink& link, int64_t now) {
    send('d', link.node, link.onAir);
    link.state = State::disconnecting;
    link.asked = false;
    link.nextAt = now == 0 ? 0 : now + kAnswerMs;
}

void TncUplink::service(int64_t now) {
    std::vector<Key> ends;
    ends.swap(toEnd_);
    for (const Key& key : ends) net_.disconnect(*this, key.first, key.second);
    for (auto it = links_.begin(); it != links_.end();) {
        RadioLink& link = it->second;
        if (link.state == State::draining) {
            if (link.drainUntil == 0) link.drainUntil = now + kDrainMs;
            if (now >= link.drainUntil) {
                sendDisconnect(link, now);
            } else if (!link.asked && now >= link.nextAt) {
                send('Y', link.node, link.onAir);
                link.asked = true;
            }
        } else if (link.state == State::disconnecting) {
            if (link.nextAt == 0) link.nextAt = now + kAnswerMs;
            if (now >= link.nextAt) {
                it = links_.erase(it);
                continue;
            }
        }
        ++it;
    }
    for (auto it = stations_.begin(); it != stations_.end();) {
        bool linked = false;
        for (const auto& [key, link] : links_) {
            linked = linked || (key.first == *it && link.state == State::up);
        }
        if (linked) {
            ++it;
        } else {
            net_.unregisterCall(*this, *it);
            it = stations_.erase(it);
        }
    }
}

int64_t TncUplink::deadline() const {
    if (!toEnd_.empty()) return 0;
    int64_t soonest = -1;
    auto consider = [&](int64_t t) {
        if (soonest < 0 || t < soonest) soonest = t;
    };
    for (const auto& [key, link] : links_) {
        if (link.state == State::draining) {
            if (link.drainUntil == 0) return 0;
            consider(link.asked ? link.drainUntil : std::min(link.nextAt, link.drainUntil));
        } else if (link.state == State::disconnecting) {
            consider(link.nextAt);
        }
    }
    return soonest;
}

void TncUplink::beginShutdown() {
    shuttingDown_ = true;
}

bool TncUplink::drained() const {
    for (const auto& [key, link] : links_) {
        if (link.state != State::disconnecting) return false;
    }
    return true;
}

void TncUplink::disconnectAll(int64_t now) {
    for (auto& [key, link] : links_) {
        if (link.state != State::disconnecting) sendDisconnect(link, now);
    }
}

void TncUplink::linkUp(const Text& station, const Text& peer, bool calledHere) {
    if (calledHere) {
        // A station here connecting through to a radio station: the radio
        // link is with the node, and nothing else is carried over it.
        toEnd_.push_back(Key{station, peer});
        return;
    }
    stations_.insert(station);
}

void TncUplink::linkFailed(const Text& station, const Text& peer) {
    auto it = links_.find(Key{station, peer});
    if (it != links_.end() && it->second.state == State::up) sendDisconnect(it->second, 0);
}

void TncUplink::linkData(const Text& station, const Text& peer, const Text& bytes) {
    auto it = links_.find(Key{station, peer});
    if (it == links_.end() || it->second.state != State::up) return;
    for (size_t at = 0; at < bytes.size(); at += kFrameData) {
        send('D', it->second.node, it->second.onAir, bytes.substr(at, kFrameData));
    }
}

void TncUplink::linkDown(const Text& station, const Text& peer) {
    auto it = links_.find(Key{station, peer});
    if (it == links_.end() || it->second.state != State::up) return;
    RadioLink& link = it->second;
    link.state = State::draining;
    link.asked = false;
    link.nextAt = 0;
    link.drainUntil = 0;
}
