// The network on one machine: links between the stations of endpoints and
// the node sessions they open by connecting to a node callsign.
//
// A link has two sides. A station side belongs to an endpoint and names the
// station there and the peer callsign that station sees at the far end; a
// session side is a node session. A station connected to a node has a link
// (station side 0, session side 1); two stations linked directly have a link
// with two station sides; a session connected through to a station has a
// second link (session side 0, station side 1). Data handed to a side goes,
// paced when --baud is set, to the other side: to its endpoint, or into the
// session's line reader.
//
// Backpressure, so that one party's flood stalls only itself: data that the
// other side cannot take now waits in the link's direction (an endpoint whose
// output is full, see Endpoint::canTake; a node session that waits because a
// direction it writes into is full). A direction holding kLinkQueueLimit
// bytes is full: send() then tells the sending endpoint to stop (it reads no
// more from its station) until resume(), and a session waits before the line
// that would write into it. Below half the limit the direction takes again:
// the endpoint is resumed, the waiting sessions go on, oldest first. What
// waits counts as outstanding frames (AGW 'Y'), as on a TNC.
//
// Everything runs on the node's one thread. Operations may call back into
// endpoints (linkUp, linkData, ...) before they return; endpoints must not
// call back into the network from those callbacks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

#include "console/text.h"
#include "node/endpoint.h"
#include "node/pacing.h"
#include "node/registry.h"

// Longest line a node session takes; a longer one is refused whole.
inline constexpr size_t kMaxSessionLine = 8192;

struct LinkSide {
    Endpoint* endpoint = nullptr;  // nullptr: a node session is this side
    uint32_t session = 0;          // that session
    Text station;                  // the station at this side (for a session: its node)
    Text peer;                     // the callsign this side sees at the far end
};

struct Link {
    uint32_t id = 0;
    LinkSide side[2];
    Direction from[2];  // from[i]: data sent by side i, on its way to the other side
};

// A station's session with the nodes, from its connect to a node until it ends.
struct Session {
    uint32_t id = 0;
    Text origin;            // the station's callsign: the origin of its addressed lines
    Text node;              // the node it is at now
    uint32_t home = 0;      // the link to the station (the session is its side 1)
    uint32_t through = 0;   // the link to a station connected through (session side 0), or 0
    Text line;              // the line being received
    bool overlong = false;  // the line being received is too long and will be refused
};

class Network {
  public:
    // `nodeCalls`: the node callsigns, upper case. `baud`: 0 for no pacing.
    Network(const std::vector<Text>& nodeCalls, uint32_t baud);

    // AGW 'X': see CallRegistry::add. `call` upper case.
    RegisterResult registerCall(Endpoint& ep, const Text& call);
    // AGW 'x': frees `call` if `ep` holds it. The links of that station end
    // (both sides get linkDown), so that nothing goes on in the name of a
    // callsign its endpoint no longer holds.
    void unregisterCall(Endpoint& ep, const Text& call);

    // AGW 'C': `station` of `ep` calls `remote` (both upper case). A node
    // callsign opens a node session, a callsign another station holds a
    // direct link; `ep` gets linkUp on success (again, when that link is up
    // already), linkFailed otherwise. `station` must be held by `ep`; when
    // nobody holds it, it is given to `ep` first.
    void connect(Endpoint& ep, const Text& station, const Text& remote);
    // AGW 'D': bytes from `station` of `ep` over its link with `remote`.
    // Ignored when there is no such link. The bytes are always taken; false
    // when the link's direction is full afterwards: `ep` must hand over
    // nothing more (of any link) until the network calls ep.resume().
    bool send(Endpoint& ep, const Text& station, const Text& remote, const Text& bytes);
    // `ep` can take link data again (its output fell well below its bound):
    // what waits for it goes on.
    void endpointHasRoom(Endpoint& ep);
    // AGW 'd': ends the link; both sides get linkDown (`ep` also when there
    // was no such link). Data still waiting on the link is dropped.
    void disconnect(Endpoint& ep, const Text& station, const Text& remote);
    // AGW 'Y': frames `station` has sent over its link with `remote` that
    // have not gone out yet: held back by pacing or waiting for the far side
    // (0 for an unknown link).
    uint32_t outstanding(const Endpoint& ep, const Text& station, const Text& remote) const;
    // AGW 'y': the same over all links of `ep`.
    uint32_t outstanding(const Endpoint& ep) const;

    // `ep` is going away: its callsigns are freed and its links end, the far
    // ends told; `ep` itself gets nothing more.
    void endpointGone(Endpoint& ep);
    // The node ends: every station side of every link gets linkDown.
    void shutdown();

    // When the next paced frame is due; false when none waits.
    bool nextDue(NodeClock::time_point& when) const;
    // Passes on every paced frame due at `now`.
    void releaseDue(NodeClock::time_point now);

    // Counts, for tests and benchmarks.
    size_t linkCount() const { return links_.size(); }
    size_t sessionCount() const { return sessions_.size(); }

  private:
    struct SideRef {
        uint32_t link = 0;
        int side = 0;
    };

    Link* findLink(uint32_t id);
    const SideRef* findSide(const Endpoint& ep, const Text& station, const Text& peer) const;
    uint32_t addLink(const LinkSide& a, const LinkSide& b);
    // Hands `bytes` to side `from` of link `id` for the other side; they go
    // on at once as far as they may. False when that direction is full.
    bool sendFrom(uint32_t id, int from, const Text& bytes);
    // Passes on what may go at `now` of side `from`'s direction of link `id`.
    void pump(uint32_t id, int from, NodeClock::time_point now);
    // The time pacing is measured against (the clock; nothing without pacing).
    NodeClock::time_point pacingNow() const;
    // After frames left side `from`'s direction: below half the limit, the
    // paused sender is resumed and the waiting sessions are queued to go on.
    void afterTaking(Link& link, uint32_t id, int from);
    // Keeps fullDirections_ in step after dir.bytes grew (or, late, shrank).
    void noteFullness(Direction& dir);
    // True when side `from`'s direction of link `id` has room; otherwise
    // session `s` is put among its waiters and false returned.
    bool mayWrite(const Session& s, uint32_t id, int from);
    // Lets the sessions queued by afterTaking and endLink go on, until none
    // is left. Called at the end of every operation that moves data.
    void settle();
    // Ends link `id`; the sides whose bit is set in `tell` (1: side 0, 2: side 1) learn it.
    void endLink(uint32_t id, unsigned tell);

    // Node sessions (session.cpp).
    void openSession(Endpoint& ep, const Text& station, const Text& node);
    // Bytes reaching the session over link `linkId`; gives how many it took
    // (fewer when it waits for room in a direction it writes into).
    size_t sessionReceive(uint32_t sessionId, uint32_t linkId, const Text& bytes);
    // True when the complete line in `s.line` may be handled now: every
    // direction it would write into has room (else `s` waits on one).
    bool lineMayGo(Session& s);
    // A waiting session tries its input again.
    void resumeSession(uint32_t sessionId);
    void sessionLinkEnded(uint32_t sessionId, const Link& link);
    void handleLine(uint32_t sessionId, const Text& line);
    void sendAddressed(Session& s, const Text& call, const Text& text);
    void connectOn(Session& s, const Text& call);
    void listStations(Session& s);
    void closeSession(uint32_t sessionId);
    void reply(const Session& s, const Text& text);

    uint32_t baud_;
    CallRegistry registry_;
    uint32_t nextId_ = 1;
    std::unordered_map<uint32_t, Link> links_;
    std::unordered_map<Text, SideRef> sides_;  // by endpoint, station and peer
    std::unordered_map<uint32_t, Session> sessions_;
    std::unordered_map<Text, std::vector<uint32_t>> sessionsOf_;  // by origin, oldest first
    DueQueue due_;
    // Directions (link, from side) waiting for an endpoint's room, by endpoint id.
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, int>>> stalledInto_;
    std::deque<std::pair<uint32_t, int>> wakeQueue_;  // directions whose waiters may go on
    std::deque<uint32_t> orphans_;                    // sessions whose awaited direction has ended
    bool settling_ = false;
    // Directions marked full (at or above the limit; may count some that
    // have just drained, never misses one): none means nobody need wait.
    size_t fullDirections_ = 0;
};
