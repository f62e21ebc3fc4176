// Helpers of the backend tests: byte reads and writes on a peer's socket and
// a poll loop with a bound. The peers themselves (a TCP listener on a free
// loopback port, the AGW TNC the tests play) are in tests/support.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "console/clock.h"
#include "link/driver.h"
#include "tests/support/agw_test_peer.h"
#include "tests/support/tcp_listener.h"

inline void writeAll(int fd, const Text& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Reads from fd until `count` bytes came or ms passed.
inline Text readBytes(int fd, size_t count, int ms = 5000) {
    Text got;
    int64_t until = monotonicMilliseconds() + ms;
    while (got.size() < count && monotonicMilliseconds() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) != 1) continue;
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Polls the driver (a few milliseconds apart) until done(all text so far) or
// ms passed; gives all the text.
inline Text pollUntil(const std::function<bool(const Text&)>& done, int ms = 5000) {
    Text got;
    int64_t until = monotonicMilliseconds() + ms;
    while (monotonicMilliseconds() < until) {
        got += driverPoll();
        if (done(got)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}

inline std::function<bool(const Text&)> holds(const Text& part) {
    return [part](const Text& t) { return t.find(part) != Text::npos; };
}
