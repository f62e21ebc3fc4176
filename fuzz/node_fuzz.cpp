// Fuzz target: crnode's handling of its AGW clients: three clients of one
// network (nodes NET and NODE2) whose byte streams come in pieces, each piece
// through LocalClient::receive as the server hands over what a socket read
// gave, the clients' requests (output to write, clients to drop) served as
// the server serves them.
//
// Input: one byte of options (bit 0: links paced at 1200 baud), then records
// of a tag byte, a length byte and that many bytes for one client (the tag's
// bits 0-4 modulo 3). Tag bit 7: that client goes away after the piece (its
// socket closed) and a new one takes its place; bit 6: time passes (paced
// frames are due); bit 5: the client does not read what the node writes to
// it, this time.
//
// Checked: a client's output is well-formed frames of the kinds the node
// sends, and never more than the client output limit; data reaches a client
// only on a link it was told is up and not yet told is down; a client that
// broke a bound is dropped and nothing more of its input is handled; once
// every client is gone, no link and no node session is left. (A call into a
// client after it is gone is caught by AddressSanitizer.)
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "link/agw_frame.h"
#include "node/agw_client.h"
#include "node/network.h"

namespace {

constexpr int kClients = 3;

// One client as its socket's far end sees it.
struct Client {
    std::unique_ptr<LocalClient> node;   // the node's side
    AgwDecoder output;                   // what the node wrote to it
    std::set<std::pair<Text, Text>> up;  // (station, peer) links it was told are up
};

struct World {
    Network net;
    ClientRequests requests;
    Client clients[kClients];
    uint32_t nextId = 2;

    explicit World(uint32_t baud) : net({"NET", "NODE2"}, baud) {
        for (Client& c : clients) open(c);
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
        Client& c = world.clients[(tag & 0x1F) % kClients];
        c.node->receive(reinterpret_cast<const char*>(data + at), length);
        at += length;
        for (Client& each : world.clients) {
            FUZZ_CHECK(each.node->pendingSize() <= kClientOutputLimit);
        }

        if (tag & 0x40) {
            now += std::chrono::hours(1);
            world.net.releaseDue(now);
        }
        bool reading[kClients] = {true, true, true};
        if (tag & 0x20) reading[(tag & 0x1F) % kClients] = false;
        world.serve(reading);
        if (tag & 0x80) {
            world.close(c);
            world.open(c);
            world.serve(reading);
        }
    }
    for (Client& c : world.clients) world.close(c);
    FUZZ_CHECK(world.net.linkCount() == 0);
    FUZZ_CHECK(world.net.sessionCount() == 0);
    return 0;
}
