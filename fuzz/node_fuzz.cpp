// Fuzz target: crnode's handling of AGW frames from its clients and from a
// TNC: three local clients and one TNC uplink (--tnc, the stations on the
// air) of one network (nodes NET and NODE2). Their byte streams come in
// pieces: a client's through LocalClient::receive as the server hands over
// what a socket read gave, the clients' requests (output to write, clients to
// drop, clients to take up again) served as the server serves them; the
// TNC's through the frame decoder into TncUplink::frame and service, as
// TncPort does.
//
// Input: one byte of options (bit 0: links paced at 1200 baud), then records
// of a tag byte, a length byte and that many bytes for one party (the tag's
// bits 0-4 modulo 4: clients 0-2, the TNC 3). Tag bit 7: that party goes
// away after the piece (a socket closed; the TNC is reached again at once)
// and a new one takes its place; bit 6: time passes (paced frames and the
// uplink's timers are due); bit 5: the client does not read what the node
// writes to it, this time.
//
// Checked: what the node writes to a client or the TNC is well-formed frames
// of the kinds it sends, and never more than its output limit; data reaches
// a client only on a link it was told is up and not yet told is down, and
// goes to the TNC only on a link the TNC reported up and that neither side
// has taken down; a client that broke a bound is dropped and nothing more of
// its input is handled; once every party is gone, no link and no node session
// is left. (A call into a party after it is gone is caught by
// AddressSanitizer.)
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "link/agw_frame.h"
#include "link/callsign.h"
#include "node/local_client.h"
#include "node/network.h"
#include "node/tnc_port.h"
#include "node/tnc_uplink.h"

namespace {

constexpr int kClients = 3;
constexpr int kParties = kClients + 1;  // and the TNC

// One client as its socket's far end sees it.
struct Client {
    std::unique_ptr<LocalClient> node;   // the node's side
    AgwDecoder output;                   // what the node wrote to it
    std::set<std::pair<Text, Text>> up;  // (station, peer) links it was told are up
};

// The TNC as its socket's far end sees it.
struct Tnc {
    Text wire;                           // what the node writes to the TNC
    size_t wireRead = 0;                 // how much of it the TNC has read
    AgwDecoder in;                       // the TNC's stream, as the node decodes it
    AgwDecoder out;                      // the node's stream, as the TNC decodes it
    std::set<std::pair<Text, Text>> up;  // (node, station) links that may carry data
};

Text canonical(const Text& call) {
    return canonicalCallsign(call.substr(0, kAgwCallSize - 1));
}

struct World {
    Network net;
    ClientRequests requests;
    Client clients[kClients];
    uint32_t nextId = 2;
    Tnc tnc;
    TncUplink uplink;
    int64_t nowMs = 1000000;

    explicit World(uint32_t baud)
        : net({"NET", "NODE2"}, baud), uplink(1, net, {"NET", "NODE2"}, tnc.wire) {
        for (Client& c : clients) open(c);
        uplink.tncUp();
        readTnc();
    }

    // The TNC reads what the node wrote to it.
    void readTnc() {
        FUZZ_CHECK(tnc.wire.size() - tnc.wireRead <= kTncOutputLimit + kAgwHeaderSize + 256);
        tnc.out.feed(tnc.wire.data() + tnc.wireRead, tnc.wire.size() - tnc.wireRead);
        tnc.wireRead = tnc.wire.size();
        AgwFrame f;
        for (;;) {
            AgwDecoder::Result r = tnc.out.next(f);
            FUZZ_CHECK(r != AgwDecoder::Result::bad);
            if (r == AgwDecoder::Result::needMore) break;
            FUZZ_CHECK(Text("XDYd").find(f.kind) != Text::npos);
            const std::pair<Text, Text> link{canonical(f.callFrom), canonical(f.callTo)};
            if (f.kind == 'D') {
                FUZZ_CHECK(f.data.size() <= TncUplink::kFrameData);
                FUZZ_CHECK(tnc.up.count(link) == 1);
            }
            if (f.kind == 'd') tnc.up.erase(link);
        }
    }

    // The connection to the TNC is gone and made again, as TncPort does.
    void tncAgain() {
        tnc.in.clear();
        tnc.wire.clear();
        tnc.wireRead = 0;
        tnc.out.clear();
        tnc.up.clear();
        uplink.tncLost();
        uplink.tncUp();
    }

    // Bytes the TNC sends.
    void tncSends(const char* bytes, size_t n) {
        tnc.in.feed(bytes, n);
        AgwFrame f;
        for (;;) {
            AgwDecoder::Result r = tnc.in.next(f);
            if (r == AgwDecoder::Result::needMore) break;
            if (r == AgwDecoder::Result::bad) return tncAgain();
            const std::pair<Text, Text> link{canonical(f.callTo), canonical(f.callFrom)};
            if (f.kind == 'C') tnc.up.insert(link);
            if (f.kind == 'd') tnc.up.erase(link);
            uplink.frame(f, nowMs);
            uplink.service(nowMs);
            readTnc();
        }
    }

    void serviceTnc() {
        uplink.service(nowMs);
        if (uplink.isCutOff() || tnc.wire.size() - tnc.wireRead > kTncOutputLimit) tncAgain();
        readTnc();
    }

    void open(Client& c) {
        c.node = std::make_unique<LocalClient>(nextId++, -1, net, requests);
        c.output.clear();
        c.up.clear();
    }

    Client* byId(uint32_t id) {
        for (Client& c : clients) {
            if (c.node && c.node->endpointId == id) return &c;
        }
        return nullptr;
    }

    // The client reads everything the node has written to it.
    void read(Client& c) {
        FUZZ_CHECK(c.node->pendingSize() <= kClientOutputLimit);
        c.output.feed(c.node->pendingData(), c.node->pendingSize());
        c.node->consume(c.node->pendingSize());
        AgwFrame f;
        for (;;) {
            AgwDecoder::Result r = c.output.next(f);
            FUZZ_CHECK(r != AgwDecoder::Result::bad);
            if (r == AgwDecoder::Result::needMore) break;
            FUZZ_CHECK(Text("RGXCDdYy").find(f.kind) != Text::npos);
            // Frames about a link name the peer first and the station second.
            const std::pair<Text, Text> link{f.callTo, f.callFrom};
            if (f.kind == 'C') c.up.insert(link);
            if (f.kind == 'd') c.up.erase(link);
            if (f.kind == 'D') FUZZ_CHECK(c.up.count(link) == 1);
        }
    }

    // The client's socket is closed: the node forgets it.
    void close(Client& c) {
        net.endpointGone(*c.node);
        c.node.reset();
    }

    // What the server does after each read: drop the clients that asked to
    // be dropped, write out the others' output.
    void serve(bool reading[kClients]) {
        while (!requests.drop.empty()) {
            std::vector<uint32_t> ids;
            ids.swap(requests.drop);
            for (uint32_t id : ids) {
                Client* c = byId(id);
                if (!c) continue;
                FUZZ_CHECK(c->node->isCutOff());
                close(*c);
                open(*c);
            }
        }
        std::vector<uint32_t> resumed;
        resumed.swap(requests.resume);
        for (uint32_t id : resumed) {
            Client* c = byId(id);
            if (!c) continue;
            c->node->resumeTaken();
            c->node->continueInput();
        }
        std::vector<uint32_t> ids;
        ids.swap(requests.flush);
        for (uint32_t id : ids) {
            Client* c = byId(id);
            if (!c) continue;
            const int index = static_cast<int>(c - clients);
            if (!reading[index]) {
                requests.flush.push_back(id);  // still wanted next time
                continue;
            }
            c->node->flushTaken();
            read(*c);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    World world((data[0] & 1) ? 1200 : 0);
    NodeClock::time_point now = NodeClock::now();
    size_t at = 1;
    while (at + 2 <= size) {
        const uint8_t tag = data[at];
        size_t length = data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        const int party = (tag & 0x1F) % kParties;
        const char* bytes = reinterpret_cast<const char*>(data + at);
        at += length;
        if (party == kClients) {
            world.tncSends(bytes, length);
            if (tag & 0x40) {
                now += std::chrono::hours(1);
                world.nowMs += 3600 * 1000;
                world.net.releaseDue(now);
            }
            if (tag & 0x80) world.tncAgain();
            bool reading[kClients] = {true, true, true};
            world.serviceTnc();
            world.serve(reading);
            world.serviceTnc();
            continue;
        }
        Client& c = world.clients[party];
        c.node->receive(bytes, length);
        for (Client& each : world.clients) {
            FUZZ_CHECK(each.node->pendingSize() <= kClientOutputLimit);
        }

        if (tag & 0x40) {
            now += std::chrono::hours(1);
            world.nowMs += 3600 * 1000;
            world.net.releaseDue(now);
        }
        bool reading[kClients] = {true, true, true};
        if (tag & 0x20) reading[party] = false;
        world.serve(reading);
        if (tag & 0x80) {
            world.close(c);
            world.open(c);
            world.serve(reading);
        }
        world.serviceTnc();
    }
    for (Client& c : world.clients) world.close(c);
    world.uplink.tncLost();
    FUZZ_CHECK(world.net.linkCount() == 0);
    FUZZ_CHECK(world.net.sessionCount() == 0);
    return 0;
}
