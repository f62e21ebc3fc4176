// AGW frames of a local client, in both directions.
//
// From the client:  R version, G port information, X register a callsign,
// x unregister it, C (also c, v) connect, D connected data, d disconnect,
// Y frames outstanding on a link, y outstanding on the port. Other kinds are
// ignored, as Direwolf ignores them.
// To the client:    R "2005, 127"; G "1;Port1 crnode;"; X 1 byte, 1 ok 0 refused;
// C "*** CONNECTED With Station REMOTE" (own connect) or "*** CONNECTED To
// Station CALLER" (called); D data as sent by the far end; d "*** DISCONNECTED
// From Station REMOTE" or, for a failed connect, "*** DISCONNECTED RETRYOUT
// With REMOTE"; Y and y a uint32. Status texts end in CR and a NUL.
#include "node/local_client.h"

#include "link/callsign.h"

namespace {

Text statusText(const Text& text) {
    return text + kCR + kNul;
}

}  // namespace

LocalClient::LocalClient(uint32_t id, int fd, Network& net, ClientRequests& requests)
    : Endpoint(id), fd_(fd), net_(net), requests_(requests) {}

void LocalClient::receive(const char* bytes, size_t count) {
    if (cut_) return;
    decoder_.feed(bytes, count);
    handleFrames();
}

void LocalClient::continueInput() {
    if (!cut_) handleFrames();
}

bool LocalClient::wantsInput() const {
    return !cut_ && !paused_ && pendingSize() < kClientOutputLimit + kClientRequestRoom;
}

void LocalClient::handleFrames() {
    AgwFrame frame;
    while (!cut_ && !paused_) {
        if (pendingSize() >= kClientOutputLimit + kClientRequestRoom) {
            heldByOutput_ = true;
            break;
        }
        AgwDecoder::Result result = decoder_.next(frame);
        if (result == AgwDecoder::Result::needMore) break;
        if (result == AgwDecoder::Result::bad) {
            cutOff();
            break;
        }
        handle(frame);
    }
}

void LocalClient::resume() {
    if (!paused_) return;
    paused_ = false;
    askResume();
}

void LocalClient::askResume() {
    if (resumeAsked_ || cut_) return;
    resumeAsked_ = true;
    requests_.resume.push_back(endpointId);
}

void LocalClient::handle(const AgwFrame& f) {
    Text own = canonicalCallsign(f.callFrom);
    Text remote = canonicalCallsign(f.callTo);
    switch (f.kind) {
        case 'R':
            queue('R', "", "", agwUint32(2005) + agwUint32(127));
            break;
        case 'G':
            queue('G', "", "", "1;Port1 crnode;" + Text(1, '\0'));
            break;
        case 'X': {
            bool ok = f.port == 0 && net_.registerCall(*this, own) == RegisterResult::ok;
            queue('X', f.callFrom, "", Text(1, ok ? '\1' : '\0'), f.port);
            break;
        }
        case 'x':
            net_.unregisterCall(*this, own);
            break;
        case 'C':
        case 'c':
        case 'v':
            net_.connect(*this, own, remote);
            break;
        case 'D':
            if (!net_.send(*this, own, remote, f.data)) paused_ = true;
            break;
        case 'd':
            net_.disconnect(*this, own, remote);
            break;
        case 'Y':
            queue('Y', f.callFrom, f.callTo, agwUint32(net_.outstanding(*this, own, remote)),
                  f.port);
            break;
        case 'y':
            queue('y', "", "", agwUint32(net_.outstanding(*this)), f.port);
            break;
        default:
            break;
    }
}

void LocalClient::queue(char kind, const Text& from, const Text& to, const Text& data,
                        uint8_t port) {
    if (cut_) return;
    out_.bytes() += agwFrameBytes(kind, from, to, data, port);
    if (pendingSize() >= kClientOutputLimit) full_ = true;
    if (!flushAsked_) {
        flushAsked_ = true;
        requests_.flush.push_back(endpointId);
    }
}

void LocalClient::consume(size_t n) {
    out_.consume(n);
    out_.compact();
    if (cut_ || pendingSize() >= kClientOutputLimit / 2) return;
    if (heldByOutput_) {
        heldByOutput_ = false;
        askResume();
    }
    if (full_) {
        full_ = false;
        net_.endpointHasRoom(*this);
    }
}

void LocalClient::linkUp(const Text& station, const Text& peer, bool calledHere) {
    Text how = calledHere ? "*** CONNECTED To Station " : "*** CONNECTED With Station ";
    queue('C', peer, station, statusText(how + peer));
}

void LocalClient::linkFailed(const Text& station, const Text& peer) {
    queue('d', peer, station, statusText("*** DISCONNECTED RETRYOUT With " + peer));
}

void LocalClient::linkData(const Text& station, const Text& peer, const Text& bytes) {
    queue('D', peer, station, bytes);
}

void LocalClient::linkDown(const Text& station, const Text& peer) {
    queue('d', peer, station, statusText("*** DISCONNECTED From Station " + peer));
}

void LocalClient::cutOff() {
    if (cut_) return;
    cut_ = true;
    requests_.drop.push_back(endpointId);
}
