// Links between stations and node sessions: set-up, data (paced or not),
// the end of a link, and the departure of an endpoint.
#include "node/network.h"

#include <algorithm>
#include <string>

#include "node/callsign.h"

namespace {

Text sideKey(uint32_t endpointId, const Text& station, const Text& peer) {
    return std::to_string(endpointId) + ' ' + station + ' ' + peer;
}

}  // namespace

Network::Network(const std::vector<Text>& nodeCalls, uint32_t baud)
    : baud_(baud), registry_(nodeCalls) {}

RegisterResult Network::registerCall(Endpoint& ep, const Text& call) {
    return registry_.add(ep, call);
}

void Network::unregisterCall(Endpoint& ep, const Text& call) {
    if (registry_.owner(call) != &ep) return;
    registry_.remove(ep, call);
    std::vector<uint32_t> ending;
    for (const auto& [id, link] : links_) {
        for (const LinkSide& s : link.side) {
            if (s.endpoint == &ep && s.station == call) ending.push_back(id);
        }
    }
    std::sort(ending.begin(), ending.end());
    ending.erase(std::unique(ending.begin(), ending.end()), ending.end());
    for (uint32_t id : ending) endLink(id, 3);
}

Link* Network::findLink(uint32_t id) {
    auto it = links_.find(id);
    return it == links_.end() ? nullptr : &it->second;
}

const Network::SideRef* Network::findSide(const Endpoint& ep, const Text& station,
                                          const Text& peer) const {
    auto it = sides_.find(sideKey(ep.endpointId, station, peer));
    return it == sides_.end() ? nullptr : &it->second;
}

uint32_t Network::addLink(const LinkSide& a, const LinkSide& b) {
    uint32_t id = nextId_++;
    Link& link = links_[id];
    link.id = id;
    link.side[0] = a;
    link.side[1] = b;
    for (int i = 0; i < 2; ++i) {
        const LinkSide& s = link.side[i];
        if (s.endpoint != nullptr) {
            sides_[sideKey(s.endpoint->endpointId, s.station, s.peer)] = SideRef{id, i};
        }
    }
    return id;
}

void Network::connect(Endpoint& ep, const Text& station, const Text& remote) {
    if (!isValidCallsign(station) || !isValidCallsign(remote) || station == remote) {
        ep.linkFailed(station, remote);
        return;
    }
    Endpoint* holder = registry_.owner(station);
    if (holder != &ep && (holder != nullptr || registry_.add(ep, station) != RegisterResult::ok)) {
        ep.linkFailed(station, remote);
        return;
    }
    if (findSide(ep, station, remote) != nullptr) {
        ep.linkUp(station, remote, false);
        return;
    }
    if (registry_.isNode(remote)) {
        openSession(ep, station, remote);
        return;
    }
    Endpoint* far = registry_.owner(remote);
    if (far == nullptr || findSide(*far, remote, station) != nullptr) {
        ep.linkFailed(station, remote);
        return;
    }
    addLink(LinkSide{&ep, 0, station, remote}, LinkSide{far, 0, remote, station});
    far->linkUp(remote, station, true);
    ep.linkUp(station, remote, false);
}

void Network::send(Endpoint& ep, const Text& station, const Text& remote, const Text& bytes) {
    const SideRef* ref = findSide(ep, station, remote);
    if (ref == nullptr) return;
    if (!sendFrom(ref->link, ref->side, bytes)) ep.cutOff();
}

void Network::disconnect(Endpoint& ep, const Text& station, const Text& remote) {
    const SideRef* ref = findSide(ep, station, remote);
    if (ref == nullptr) {
        ep.linkDown(station, remote);
        return;
    }
    endLink(ref->link, 3);
}

uint32_t Network::outstanding(const Endpoint& ep, const Text& station, const Text& remote) const {
    const SideRef* ref = findSide(ep, station, remote);
    if (ref == nullptr) return 0;
    const Link& link = links_.at(ref->link);
    return static_cast<uint32_t>(link.from[ref->side].frames.size());
}

uint32_t Network::outstanding(const Endpoint& ep) const {
    uint32_t n = 0;
    for (const auto& [id, link] : links_) {
        for (int i = 0; i < 2; ++i) {
            if (link.side[i].endpoint == &ep)
                n += static_cast<uint32_t>(link.from[i].frames.size());
        }
    }
    return n;
}

bool Network::sendFrom(uint32_t id, int from, const Text& bytes) {
    Link* link = findLink(id);
    if (link == nullptr) return true;
    if (baud_ == 0) {
        deliverTo(id, 1 - from, bytes);
        return true;
    }
    Direction& dir = link->from[from];
    if (dir.bytes + bytes.size() > kLinkQueueLimit) return false;
    NodeClock::time_point when;
    if (enqueueFrame(dir, baud_, bytes, NodeClock::now(), when)) {
        due_.push(DueFrame{when, id, from});
    }
    return true;
}

void Network::deliverTo(uint32_t id, int side, const Text& bytes) {
    Link* link = findLink(id);
    if (link == nullptr) return;
    const LinkSide& s = link->side[side];
    if (s.endpoint != nullptr) {
        s.endpoint->linkData(s.station, s.peer, bytes);
    } else {
        sessionReceive(s.session, id, bytes);
    }
}

bool Network::nextDue(NodeClock::time_point& when) const {
    if (due_.empty()) return false;
    when = due_.top().when;
    return true;
}

void Network::releaseDue(NodeClock::time_point now) {
    while (!due_.empty() && due_.top().when <= now) {
        DueFrame d = due_.top();
        due_.pop();
        Link* link = findLink(d.link);
        if (link == nullptr || link->from[d.fromSide].frames.empty()) continue;
        Text frame;
        NodeClock::time_point next;
        if (popFrame(link->from[d.fromSide], baud_, frame, next)) {
            due_.push(DueFrame{next, d.link, d.fromSide});
        }
        deliverTo(d.link, 1 - d.fromSide, frame);
    }
}

void Network::endLink(uint32_t id, unsigned tell) {
    auto it = links_.find(id);
    if (it == links_.end()) return;
    Link link = std::move(it->second);
    links_.erase(it);
    for (const LinkSide& s : link.side) {
        if (s.endpoint != nullptr) sides_.erase(sideKey(s.endpoint->endpointId, s.station, s.peer));
    }
    for (int i = 0; i < 2; ++i) {
        if ((tell & (1u << i)) == 0) continue;
        const LinkSide& s = link.side[i];
        if (s.endpoint != nullptr) {
            s.endpoint->linkDown(s.station, s.peer);
        } else {
            sessionLinkEnded(s.session, link);
        }
    }
}

void Network::endpointGone(Endpoint& ep) {
    registry_.removeAll(ep);
    std::vector<std::pair<uint32_t, unsigned>> gone;
    for (const auto& [id, link] : links_) {
        unsigned tell = 3;
        for (int i = 0; i < 2; ++i) {
            if (link.side[i].endpoint == &ep) tell &= ~(1u << i);
        }
        if (tell != 3) gone.emplace_back(id, tell);
    }
    std::sort(gone.begin(), gone.end());
    for (const auto& [id, tell] : gone) endLink(id, tell);
}

void Network::shutdown() {
    std::vector<uint32_t> ids;
    for (const auto& [id, link] : links_) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (uint32_t id : ids) {
        const Link& link = links_.at(id);
        for (const LinkSide& s : link.side) {
            if (s.endpoint != nullptr) s.endpoint->linkDown(s.station, s.peer);
        }
    }
    links_.clear();
    sides_.clear();
    sessions_.clear();
    sessionsOf_.clear();
    due_ = DueQueue();
}
