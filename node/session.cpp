// Node sessions: what a station gets when it connects to a node callsign.
// The session reads CR-ended lines; the command word may be in any case:
//
//   s CALL text   "ORIGIN> text" + CR goes to CALL's link to the nodes, where
//                 ORIGIN is the callsign of the station that holds this
//                 session; to a CALL that is not connected to a node,
//                 "*** CALL not connected" + CR comes back
//   C CALL        to another node: the session moves there (a relay passing
//                 the station on, origin unchanged); to a station: connects
//                 through to it, and from then on bytes pass unchanged both
//                 ways until that station leaves
//   U             who is connected, and where
//   B             ends the session
//
// Anything else gets a one-line help. Received bytes are only ever text here.
//
// A line is handled only when the directions it writes into have room (the
// addressed station's link for "s CALL text", the station's own link for an
// answer); until then the session waits before it, and what the station
// sends after it waits on the station's link (see network.h).
#include <algorithm>

#include "link/callsign.h"
#include "node/network.h"

namespace {

const char* const kCommands = "s CALL text, C CALL, U, B";

Text greeting(const Text& node) {
    return "*** " + node + " node on crnode: commands " + kCommands + "\r";
}

bool isBlank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n';
}

// The next blank-separated word of `line` from `pos`; `pos` ends on the
// character after it (the separating blank, or the end).
Text nextWord(const Text& line, size_t& pos) {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    size_t start = pos;
    while (pos < line.size() && !isBlank(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

}  // namespace

void Network::openSession(Endpoint& ep, const Text& station, const Text& node) {
    uint32_t sessionId = nextId_++;
    uint32_t linkId =
        addLink(LinkSide{&ep, 0, station, node}, LinkSide{nullptr, sessionId, node, station});
    Session& s = sessions_[sessionId];
    s.id = sessionId;
    s.origin = station;
    s.node = node;
    s.home = linkId;
    sessionsOf_[station].push_back(sessionId);
    ep.linkUp(station, node, false);
    reply(s, greeting(node));
}

void Network::reply(const Session& s, const Text& text) {
    sendFrom(s.home, 1, text);
}

size_t Network::sessionReceive(uint32_t sessionId, uint32_t linkId, const Text& bytes) {
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return bytes.size();
    Session* s = &it->second;
    if (linkId == s->through) {
        if (!mayWrite(*s, s->home, 1)) return 0;
        sendFrom(s->home, 1, bytes);
        return bytes.size();
    }
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (s->through != 0) {
            if (!mayWrite(*s, s->through, 0)) return pos;
            sendFrom(s->through, 0, bytes.substr(pos));
            return bytes.size();
        }
        size_t cr = bytes.find('\r', pos);
        size_t end = cr == Text::npos ? bytes.size() : cr;
        size_t room = kMaxSessionLine - s->line.size();
        if (end - pos > room) {
            s->overlong = true;
            s->line.append(bytes, pos, room);
        } else {
            s->line.append(bytes, pos, end - pos);
        }
        pos = end;
        if (cr == Text::npos) return pos;
        // The line is whole; the CR stays unread until it may be handled.
        if (!lineMayGo(*s)) return pos;
        pos = cr + 1;
        Text line;
        line.swap(s->line);
        bool overlong = s->overlong;
        s->overlong = false;
        if (overlong) {
            reply(*s, "*** Line too long, not taken\r");
        } else {
            handleLine(sessionId, line);
        }
        it = sessions_.find(sessionId);
        if (it == sessions_.end()) return bytes.size();
        s = &it->second;
    }
    return pos;
}

bool Network::lineMayGo(Session& s) {
    if (fullDirections_ == 0) return true;
    if (!s.overlong) {
        size_t pos = 0;
        Text word = nextWord(s.line, pos);
        if (word == "s" || word == "S") {
            Text call = nextWord(s.line, pos);
            auto it = call.empty() ? sessionsOf_.end() : sessionsOf_.find(canonicalCallsign(call));
            if (it != sessionsOf_.end() && !it->second.empty()) {
                // Delivered, with no answer to the sender.
                return mayWrite(s, sessions_.at(it->second.front()).home, 1);
            }
        }
    }
    return mayWrite(s, s.home, 1);
}

void Network::resumeSession(uint32_t sessionId) {
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return;
    uint32_t home = it->second.home;
    uint32_t through = it->second.through;
    pump(home, 0, pacingNow());
    if (through != 0) pump(through, 1, pacingNow());
}

void Network::handleLine(uint32_t sessionId, const Text& line) {
    Session& s = sessions_.at(sessionId);
    size_t pos = 0;
    Text word = nextWord(line, pos);
    if (word.empty()) return;
    char command = word.size() == 1 ? word[0] : '\0';
    if (command == 's' || command == 'S') {
        Text call = nextWord(line, pos);
        if (!call.empty()) {
            Text text = pos < line.size() ? line.substr(pos + 1) : Text();
            sendAddressed(s, call, text);
            return;
        }
    } else if (command == 'c' || command == 'C') {
        Text call = nextWord(line, pos);
        if (!call.empty()) {
            connectOn(s, call);
            return;
        }
    } else if (command == 'u' || command == 'U') {
        listStations(s);
        return;
    } else if (command == 'b' || command == 'B') {
        closeSession(sessionId);
        return;
    }
    reply(s, Text("*** Commands: ") + kCommands + "\r");
}

void Network::sendAddressed(Session& s, const Text& call, const Text& text) {
    auto it = sessionsOf_.find(canonicalCallsign(call));
    if (it == sessionsOf_.end() || it->second.empty()) {
        reply(s, "*** " + call + " not connected\r");
        return;
    }
    const Session& target = sessions_.at(it->second.front());
    sendFrom(target.home, 1, s.origin + "> " + text + "\r");
}

void Network::connectOn(Session& s, const Text& call) {
    Text canonical = canonicalCallsign(call);
    if (registry_.isNode(canonical)) {
        s.node = canonical;
        reply(s, "*** CONNECTED to " + canonical + "\r" + greeting(canonical));
        return;
    }
    Endpoint* far = isValidCallsign(call) ? registry_.owner(canonical) : nullptr;
    if (far == nullptr || canonical == s.origin) {
        reply(s, "*** Failure with " + call + "\r");
        return;
    }
    if (findSide(*far, canonical, s.origin) != nullptr) {
        reply(s, "*** " + call + " busy\r");
        return;
    }
    s.through =
        addLink(LinkSide{nullptr, s.id, s.node, canonical}, LinkSide{far, 0, canonical, s.origin});
    reply(s, "*** CONNECTED to " + canonical + "\r");
    far->linkUp(canonical, s.origin, true);
}

void Network::listStations(Session& s) {
    std::vector<Text> rows;
    for (const auto& [id, other] : sessions_) {
        Text row = other.origin + " at " + other.node;
        const Link* home = findLink(other.home);
        if (home != nullptr && home->side[0].peer != other.node)
            row += " via " + home->side[0].peer;
        const Link* through = findLink(other.through);
        if (through != nullptr) row += " with " + through->side[1].station;
        rows.push_back(row);
    }
    for (const auto& [id, link] : links_) {
        if (link.side[0].endpoint != nullptr && link.side[1].endpoint != nullptr) {
            rows.push_back(link.side[0].station + " with " + link.side[1].station);
        }
    }
    std::sort(rows.begin(), rows.end());
    Text text = "*** Connected: " + std::to_string(rows.size()) + "\r";
    for (const Text& row : rows) text += row + "\r";
    reply(s, text);
}

void Network::closeSession(uint32_t sessionId) {
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return;
    Session s = std::move(it->second);
    sessions_.erase(it);
    auto of = sessionsOf_.find(s.origin);
    if (of != sessionsOf_.end()) {
        std::vector<uint32_t>& ids = of->second;
        ids.erase(std::remove(ids.begin(), ids.end(), sessionId), ids.end());
        if (ids.empty()) sessionsOf_.erase(of);
    }
    endLink(s.home, 1);
    endLink(s.through, 2);
}

void Network::sessionLinkEnded(uint32_t sessionId, const Link& link) {
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return;
    Session& s = it->second;
    if (link.id == s.through) {
        s.through = 0;
        reply(s, "*** " + link.side[1].station + " disconnected, back at " + s.node + "\r");
        return;
    }
    if (link.id == s.home) closeSession(sessionId);
}
