// The TNCs of --tnc in crnode's event loop: their sockets in the loop's epoll
// set, their timers in its time-out, and their share of crnode's end (links
// drained, disconnected, sockets closed).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "console/text.h"
#include "node/network.h"
#include "node/options.h"
#include "node/tnc_port.h"

class TncSet {
  public:
    // Epoll event ids of the TNC sockets: kEventBase + the TNC's index (far
    // above every client id).
    static constexpr uint64_t kEventBase = uint64_t{1} << 40;
    // Endpoint ids of the uplinks: kEndpointBase + the TNC's index.
    static constexpr uint32_t kEndpointBase = 0xFFFF0000u;
    // crnode's end: links are drained this long at most, then disconnected.
    static constexpr int64_t kShutdownDrainMs = 3000;
    // ... and the disconnects' answers are awaited this long at most.
    static constexpr int64_t kShutdownAnswerMs = 2000;

    // One port per TNC of `options`; `net` outlives the set.
    TncSet(const NodeOptions& options, Network& net);

    // Resolves every TNC's address and starts reaching it. False with one
    // line in `error` when an address cannot be resolved.
    bool open(Text& error);
    // Before each wait: brings the epoll set in line with the TNC sockets
    // and lowers `timeoutMs` (-1: none) to the soonest TNC deadline.
    void watch(int epollFd, int& timeoutMs);
    // An epoll event: true when `id` is a TNC's (it has then been handled).
    bool handle(uint64_t id, uint32_t events);
    // After each pass of the loop: timers, waiting work, output.
    void service();
    // crnode ends, after the network has told every link its end: links
    // drained (kShutdownDrainMs at most), disconnected, answers awaited
    // (kShutdownAnswerMs at most), sockets closed.
    void finish();

  private:
    struct Watched {
        int fd = -1;
        uint32_t generation = 0;
        uint32_t events = 0;
    };
    std::vector<std::unique_ptr<TncPort>> ports_;
    std::vector<Watched> watched_;
};
