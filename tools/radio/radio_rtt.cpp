// radio_rtt: what the radio alone costs for one line up and one line back,
// measured on two TNCs with two raw AGW clients and nothing else in the way:
// the reference for the benchmark of the whole system over the same loop.
//
//   radio_rtt AGW_PORT_A AGW_PORT_B COUNT UP_BYTES DOWN_BYTES PAUSE_MS
//
// A client on TNC B (where the control is) connects to a client on TNC A
// (where the node is); COUNT times it sends a line of UP_BYTES (ending in CR)
// and the client on A answers each at once with a line of DOWN_BYTES. A first
// exchange warms the link up (the TNCs' parameter exchange rides on it) and
// is not counted. Before each counted exchange the link rests PAUSE_MS, as it
// does while an operator types a sheet (a TNC acknowledges what it received
// only when it has something to send, or when asked). Prints one line with the median, the smallest
// and the largest round trip in milliseconds; status 1 when the exchange fails.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/agw_test_client.h"

namespace {

constexpr int kStepMs = 30000;

int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

Text lineOf(size_t bytes, char fill) {
    if (bytes == 0) bytes = 1;
    return Text(bytes - 1, fill) + "\r";
}

bool fail(const char* what) {
    std::fprintf(stderr, "radio_rtt: %s\n", what);
    return false;
}

// One line up from B, answered from A; true when the answer came.
bool exchange(AgwTestClient& node, AgwTestClient& station, const Text& up, const Text& down) {
    if (!station.send('D', "RTTB", "RTTA", up, 0xF0)) return fail("cannot send up");
    Text got;
    while (got.size() < up.size()) {
        auto f = node.waitFor('D', kStepMs, "RTTB", "RTTA");
        if (!f) return fail("the line did not come up");
        got += f->data;
    }
    if (!node.send('D', "RTTA", "RTTB", down, 0xF0)) return fail("cannot send down");
    got.clear();
    while (got.size() < down.size()) {
        auto f = station.waitFor('D', kStepMs, "RTTA", "RTTB");
        if (!f) return fail("the answer did not come down");
        got += f->data;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: radio_rtt AGW_PORT_A AGW_PORT_B COUNT UP_BYTES DOWN_BYTES PAUSE_MS\n");
        return 2;
    }
    int portA = std::atoi(argv[1]);
    int portB = std::atoi(argv[2]);
    int count = std::atoi(argv[3]);
    Text up = lineOf(static_cast<size_t>(std::atoi(argv[4])), 'u');
    Text down = lineOf(static_cast<size_t>(std::atoi(argv[5])), 'd');
    int pauseMs = std::atoi(argv[6]);
    AgwTestClient node;
    AgwTestClient station;
    if (!node.connectTo("127.0.0.1", portA, 5000) || !station.connectTo("127.0.0.1", portB, 5000) ||
        !node.registerCall("RTTA", 5000) || !station.registerCall("RTTB", 5000)) {
        fail("cannot reach and register on both TNCs");
        return 1;
    }
    station.send('C', "RTTB", "RTTA");
    if (!station.waitFor('C', kStepMs, "RTTA", "RTTB") ||
        !node.waitFor('C', kStepMs, "RTTB", "RTTA")) {
        fail("the link did not come up");
        return 1;
    }
    if (!exchange(node, station, up, down)) return 1;
    std::vector<int64_t> times;
    for (int i = 0; i < count; ++i) {
        timespec rest{pauseMs / 1000, (pauseMs % 1000) * 1'000'000L};
        nanosleep(&rest, nullptr);
        int64_t t0 = nowMs();
        if (!exchange(node, station, up, down)) return 1;
        times.push_back(nowMs() - t0);
    }
    station.drain("RTTB", "RTTA", kStepMs);
    station.send('d', "RTTB", "RTTA");
    station.waitFor('d', kStepMs, "RTTA", "RTTB");
    std::sort(times.begin(), times.end());
    size_t n = times.size();
    int64_t median = n == 0 ? 0 : (n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2);
    std::printf(
        "radio alone (raw AGW clients, same loop, same lines), %zu round trips: median %lld ms, "
        "min %lld ms, max %lld ms\n",
        n, static_cast<long long>(median), static_cast<long long>(n ? times.front() : 0),
        static_cast<long long>(n ? times.back() : 0));
    return 0;
}
