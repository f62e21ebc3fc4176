// crnode under load, run as the process the programs use: stations as raw
// AGW clients on loopback, each with a node session on NET. Printed with the
// figures they are compared with:
//   - round trip of an addressed line and its answer ("s B ping" from A,
//     "s A pong" back from B), median and 99th percentile, with 10 and with
//     1,000 connected stations (target: a 99th percentile of a few ms);
//   - addressed lines forwarded a second, every station sending to the next
//     (target: tens of thousands a second).
// The clients run in this one thread, so the throughput is a lower bound.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "node/tests/raw_agw_client.h"
#include "tests/support/crnode_process.h"

namespace {

using Clock = std::chrono::steady_clock;

Text call(int i) {
    return "S" + std::to_string(i);
}

std::vector<std::unique_ptr<AgwTestClient>> joinStations(int port, int count) {
    std::vector<std::unique_ptr<AgwTestClient>> s;
    for (int i = 0; i < count; ++i) {
        s.push_back(std::make_unique<AgwTestClient>(static_cast<uint16_t>(port)));
        if (!s.back()->joinNode(call(i), "NET")) {
            s.clear();
            break;
        }
    }
    return s;
}

Text dataFrame(const Text& from, const Text& text) {
    return agwFrameBytes('D', from, "NET", text);
}

bool roundTrips(std::vector<std::unique_ptr<AgwTestClient>>& s, int trips) {
    const int n = static_cast<int>(s.size());
    std::vector<double> ms;
    for (int k = 0; k < trips; ++k) {
        int a = k % n;
        int b = (k + 1 + (k / n) % (n - 1)) % n;
        Text tag = std::to_string(k);
        auto t0 = Clock::now();
        s[a]->send('D', call(a), "NET", "s " + call(b) + " ping " + tag + "\r");
        if (s[b]->data("NET", call(b)) != call(a) + "> ping " + tag + "\r") return false;
        s[b]->send('D', call(b), "NET", "s " + call(a) + " pong " + tag + "\r");
        if (s[a]->data("NET", call(a)) != call(b) + "> pong " + tag + "\r") return false;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "crnode, %d stations: round trip of an addressed line and its answer over %d "
        "trips: median %.3f ms, 99th percentile %.3f ms (target: 99th percentile of a "
        "few ms)\n",
        n, trips, ms[ms.size() / 2], ms[ms.size() * 99 / 100]);
    return true;
}

bool throughput(std::vector<std::unique_ptr<AgwTestClient>>& s, int linesEach, int rounds) {
    const int n = static_cast<int>(s.size());
    long lines = 0;
    auto t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < n; ++i) {
            Text batch;
            for (int j = 0; j < linesEach; ++j) {
                batch += dataFrame(call(i), "s " + call((i + 1) % n) + " @P[ 1[ " +
                                                std::to_string(j) + "[101[[[[[[[[[\r");
            }
            if (!s[i]->sendRaw(batch)) return false;
        }
        for (int i = 0; i < n; ++i) {
            int from = (i + n - 1) % n;
            for (int j = 0; j < linesEach; ++j) {
                if (s[i]->data("NET", call(i)).rfind(call(from) + "> @P[", 0) != 0) return false;
                ++lines;
            }
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf(
        "crnode, %d stations: %ld addressed lines forwarded in %.2f s: %.0f lines a "
        "second (target: tens of thousands)\n",
        n, lines, seconds, static_cast<double>(lines) / seconds);
    return true;
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    int status = 0;
    for (int stations : {10, 1000}) {
        CrnodeProcess node(CR_BIN_DIR "/crnode", {"--node", "NET"});
        if (!node.ok()) {
            std::printf("crnode did not start\n");
            return 1;
        }
        auto s = joinStations(node.port(), stations);
        if (s.empty()) {
            std::printf("crnode, %d stations: not all could join NET\n", stations);
            status = 1;
            continue;
        }
        if (!roundTrips(s, 5000)) {
            std::printf("crnode, %d stations: a round trip went wrong\n", stations);
            status = 1;
        }
        if (!throughput(s, stations == 10 ? 1000 : 20, stations == 10 ? 20 : 10)) {
            std::printf("crnode, %d stations: a forwarded line went wrong\n", stations);
            status = 1;
        }
    }
    return status;
}
