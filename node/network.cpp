// Links between stations and node sessions: set-up, data (paced or not,
// held back while the far side cannot take it), the end of a link, and the
// departure of an endpoint.
#include "node/network.h"

#include <algorithm>
#include <string>

#include "link/callsign.h"

namespace {

// Key of one side of a link in sides_, for example "7 I1ABC NET". connect admits only valid
// callsigns, which hold no space, so the parts cannot run together. A link between two stations
// has two keys, one seen from each end.
Text sideKey(uint32_t endpointId, const Text& station, const Text& peer) {
    return std::to_string(endpointId) + ' ' + station + ' ' + peer;
}

}  // namespace

Network::Network(const std::vector<Text>& nodeCalls, uint32_t baud)
    : baud_(baud), registry_(nodeCalls) {}

RegisterResult Network::registerCall(Endpoint& ep, const Text& call) {
    return registry_.add(ep, call);
}

// Does nothing unless `ep` itself holds the callsign, so one client cannot end the links of
// another.
void Network::unregisterCall(Endpoint& ep, const Text& call) {
    if (registry_.owner(call) != &ep) return;
    registry_.remove(ep, call);
    // Ids are collected first because endLink erases from links_, which would upset the loop over
    // it.
    std::vector<uint32_t> ending;
    for (const auto& [id, link] : links_) {
        for (const LinkSide& s : link.side) {
            if (s.endpoint == &ep && s.station == call) ending.push_back(id);
        }
    }
    std::sort(ending.begin(), ending.end());
    ending.erase(std::unique(ending.begin(), ending.end()), ending.end());
    // The mask 3 has the bits of side 0 and side 1 set: both ends are told.
    for (uint32_t id : ending) endLink(id, 3);
    settle();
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

// The index in `side` also names a direction: from[i] holds what side i sends, and 1 - i is the
// receiver. Only endpoint sides are entered in sides_.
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

// Each refusal is answered with linkFailed, so the caller gets a reply in every case.
void Network::connect(Endpoint& ep, const Text& station, const Text& remote) {
    if (!isValidCallsign(station) || !isValidCallsign(remote) || station == remote) {
        ep.linkFailed(station, remote);
        return;
    }
    Endpoint* holder = registry_.owner(station);
    // A station that nobody holds is registered by the connect itself; one held by another
    // endpoint is refused.
    if (holder != &ep && (holder != nullptr || registry_.add(ep, station) != RegisterResult::ok)) {
        ep.linkFailed(station, remote);
        return;
    }
    // A repeated connect reports the existing link as up again and makes no second one, which
    // would overwrite the entry in sides_.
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
    // The link is entered before either side hears of it, so a callback that looks it up finds it.
    addLink(LinkSide{&ep, 0, station, remote}, LinkSide{far, 0, remote, station});
    far->linkUp(remote, station, true);
    ep.linkUp(station, remote, false);
}

// False means that the direction is full: the bytes have still been accepted, and the endpoint
// must hold further data until resume(). Bytes for a link that does not exist are dropped with
// true, as there would be nothing to resume the sender later.
bool Network::send(Endpoint& ep, const Text& station, const Text& remote, const Text& bytes) {
    const SideRef* ref = findSide(ep, station, remote);
    if (ref == nullptr) return true;
    // A copy, because sending may end the link and erase the entry that `ref` points to.
    const SideRef at = *ref;
    sendFrom(at.link, at.side, bytes);
    settle();
    // Asked only now: settling may have taken from this direction already.
    Link* link = findLink(at.link);
    if (link == nullptr || link->from[at.side].bytes < kLinkQueueLimit) return true;
    link->from[at.side].senderPaused = true;
    return false;
}

// Restarts the directions that pump stopped because this endpoint could not take more.
void Network::endpointHasRoom(Endpoint& ep) {
    auto it = stalledInto_.find(ep.endpointId);
    if (it == stalledInto_.end()) return;
    // The list is moved out first: if the endpoint fills up again, pump enters the direction in a
    // new list while this loop is running.
    std::vector<std::pair<uint32_t, int>> waiting = std::move(it->second);
    stalledInto_.erase(it);
    for (const auto& [id, from] : waiting) {
        Link* link = findLink(id);
        if (link == nullptr) continue;
        link->from[from].stalled = false;
        pump(id, from, pacingNow());
    }
    settle();
}

void Network::disconnect(Endpoint& ep, const Text& station, const Text& remote) {
    const SideRef* ref = findSide(ep, station, remote);
    if (ref == nullptr) {
        // With no such link the endpoint still gets linkDown, so its request is answered.
        ep.linkDown(station, remote);
        return;
    }
    endLink(ref->link, 3);
    settle();
}

// Counts waiting frames, not bytes, and only those the station sends.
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

// Queues or delivers bytes sent by side `from`. False when the direction has reached
// kLinkQueueLimit; the bytes are kept even then.
bool Network::sendFrom(uint32_t id, int from, const Text& bytes) {
    Link* link = findLink(id);
    if (link == nullptr) return true;
    Direction& dir = link->from[from];
    // The shortcut needs an empty queue, or new bytes would overtake older ones.
    if (baud_ == 0 && dir.frames.empty()) {
        // Nothing waits before these bytes: straight to the other side if it takes them.
        const LinkSide& to = link->side[1 - from];
        if (to.endpoint != nullptr) {
            if (to.endpoint->canTake()) {
                to.endpoint->linkData(to.station, to.peer, bytes);
                return true;
            }
        } else {
            size_t took = sessionReceive(to.session, id, bytes);
            if (took == bytes.size()) return true;
            // The session may have ended the link while it took the bytes, which leaves `link` and
            // `dir` dangling.
            link = findLink(id);
            if (link == nullptr) return true;
            Direction& rest = link->from[from];
            // Of 100 bytes with 60 taken, the last 40 are queued.
            rest.frames.push_back(bytes.substr(took));
            rest.bytes += bytes.size() - took;
            noteFullness(rest);
            return rest.bytes < kLinkQueueLimit;
        }
    }
    NodeClock::time_point due;
    if (baud_ != 0) {
        enqueueFrame(dir, baud_, bytes, NodeClock::now(), due);
    } else {
        dir.frames.push_back(bytes);
        dir.bytes += bytes.size();
    }
    noteFullness(dir);
    pump(id, from, pacingNow());
    link = findLink(id);
    return link == nullptr || link->from[from].bytes < kLinkQueueLimit;
}

// Without pacing pump does not look at the time, so the clock is not read.
NodeClock::time_point Network::pacingNow() const {
    return baud_ != 0 ? NodeClock::now() : NodeClock::time_point{};
}

// Hands waiting frames to the far side until the queue is empty, the head frame is not due yet,
// the far side takes no more, or the link ends.
void Network::pump(uint32_t id, int from, NodeClock::time_point now) {
    Link* link = findLink(id);
    if (link == nullptr) return;
    for (;;) {
        Direction& dir = link->from[from];
        if (dir.frames.empty()) break;
        if (baud_ != 0 && dir.headDone > now) {
            // One entry in due_ for each direction is enough: releaseDue clears the flag and pumps
            // again, which schedules the next head.
            if (!dir.scheduled) {
                dir.scheduled = true;
                due_.push(DueFrame{dir.headDone, id, from});
            }
            break;
        }
        const LinkSide& to = link->side[1 - from];
        Text frame;
        NodeClock::time_point next;
        if (to.endpoint != nullptr) {
            if (!to.endpoint->canTake()) {
                // The flag keeps a direction from being listed twice for the same endpoint;
                // endpointHasRoom clears it.
                if (!dir.stalled) {
                    dir.stalled = true;
                    stalledInto_[to.endpoint->endpointId].emplace_back(id, from);
                }
                break;
            }
            popFrame(dir, baud_, frame, next);
            to.endpoint->linkData(to.station, to.peer, frame);
            continue;
        }
        // A session: it may take part of the frame, or end the link.
        const Text head = dir.frames.front();
        size_t took = sessionReceive(to.session, id, head);
        link = findLink(id);
        if (link == nullptr) return;
        Direction& after = link->from[from];
        if (took < head.size()) {
            // The untaken rest stays at the head, so the order holds: with 50 of 200 bytes taken,
            // 150 remain.
            after.frames.front().erase(0, took);
            after.bytes -= took;
            break;
        }
        popFrame(after, baud_, frame, next);
    }
    afterTaking(*link, id, from);
}

// Call after each change of `bytes`. fullDirections_ moves only when the state flips, so each full
// direction counts once.
void Network::noteFullness(Direction& dir) {
    bool full = dir.bytes >= kLinkQueueLimit;
    if (full == dir.full) return;
    dir.full = full;
    if (full) {
        ++fullDirections_;
    } else {
        --fullDirections_;
    }
}

void Network::afterTaking(Link& link, uint32_t id, int from) {
    Direction& dir = link.from[from];
    noteFullness(dir);
    // Senders stop at the limit but go on only below half of it, so they do not switch on and off
    // with every frame.
    if (dir.bytes >= kLinkQueueLimit / 2) return;
    if (dir.senderPaused) {
        dir.senderPaused = false;
        if (link.side[from].endpoint != nullptr) link.side[from].endpoint->resume();
    }
    // Waiting sessions are only noted here and run from settle, not in the middle of a pump.
    if (!dir.waiters.empty()) wakeQueue_.emplace_back(id, from);
}

// Asks whether a session may write into a direction. On false the session is listed, once, as a
// waiter, and settle resumes it when there is room.
bool Network::mayWrite(const Session& s, uint32_t id, int from) {
    // With no full direction anywhere the lookup can be skipped.
    if (fullDirections_ == 0) return true;
    Link* link = findLink(id);
    if (link == nullptr) return true;
    Direction& dir = link->from[from];
    if (dir.bytes < kLinkQueueLimit) return true;
    if (std::find(dir.waiters.begin(), dir.waiters.end(), s.id) == dir.waiters.end()) {
        dir.waiters.push_back(s.id);
    }
    return false;
}

// Runs the sessions that can go on. A resumed session may lead back here; the flag makes that
// inner call return, and the outer loop picks up whatever it added.
void Network::settle() {
    if (settling_) return;
    settling_ = true;
    while (!wakeQueue_.empty() || !orphans_.empty()) {
        if (!orphans_.empty()) {
            uint32_t session = orphans_.front();
            orphans_.pop_front();
            resumeSession(session);
            continue;
        }
        auto [id, from] = wakeQueue_.front();
        wakeQueue_.pop_front();
        // Oldest first, while there is room: one that fills the direction
        // again waits behind those that have not had their turn.
        for (Link* link = findLink(id); link != nullptr && !link->from[from].waiters.empty() &&
                                        link->from[from].bytes < kLinkQueueLimit;
             link = findLink(id)) {
            uint32_t session = link->from[from].waiters.front();
            // Removed before it runs, so that it can list itself again at the back.
            link->from[from].waiters.pop_front();
            resumeSession(session);
        }
    }
    settling_ = false;
}

// The time may belong to a link that has since ended; releaseDue discards such an entry.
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
        if (link == nullptr) continue;
        // Cleared before pumping, or a following frame that is not due yet would never be
        // scheduled.
        link->from[d.fromSide].scheduled = false;
        pump(d.link, d.fromSide, now);
    }
    settle();
}

// `tell` is a mask of the sides to inform: 1 is side 0, 2 is side 1, 3 is both. Callers run settle
// afterwards, which resumes the sessions put into orphans_ here.
void Network::endLink(uint32_t id, unsigned tell) {
    auto it = links_.find(id);
    if (it == links_.end()) return;
    // Taken out of the tables before any callback, so that nothing called from here can find the
    // link or end it twice.
    Link link = std::move(it->second);
    links_.erase(it);
    for (const LinkSide& s : link.side) {
        if (s.endpoint != nullptr) sides_.erase(sideKey(s.endpoint->endpointId, s.station, s.peer));
    }
    for (int i = 0; i < 2; ++i) {
        // Whoever waited on this link goes on: a session to find its target
        // gone, a paused endpoint to send elsewhere.
        Direction& dir = link.from[i];
        // The direction disappears with its link, so its share of the count must go too.
        if (dir.full) --fullDirections_;
        orphans_.insert(orphans_.end(), dir.waiters.begin(), dir.waiters.end());
        if (dir.senderPaused && (tell & (1u << i)) != 0 && link.side[i].endpoint != nullptr) {
            link.side[i].endpoint->resume();
        }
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

// Call while `ep` still exists: endLink reads its id to erase the entries in sides_. The endpoint
// itself gets no callbacks for its links.
void Network::endpointGone(Endpoint& ep) {
    registry_.removeAll(ep);
    stalledInto_.erase(ep.endpointId);
    std::vector<std::pair<uint32_t, unsigned>> gone;
    for (const auto& [id, link] : links_) {
        unsigned tell = 3;
        for (int i = 0; i < 2; ++i) {
            // If `ep` is side 0, 3 becomes 2 and only side 1 is told; if it holds both sides, the
            // mask is 0 and the link ends silently.
            if (link.side[i].endpoint == &ep) tell &= ~(1u << i);
        }
        if (tell != 3) gone.emplace_back(id, tell);
    }
    std::sort(gone.begin(), gone.end());
    for (const auto& [id, tell] : gone) endLink(id, tell);
    settle();
}

// Tells endpoints that their links are down, then drops all state at once. Sessions are discarded
// without being told or resumed.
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
    stalledInto_.clear();
    wakeQueue_.clear();
    orphans_.clear();
    fullDirections_ = 0;
}
