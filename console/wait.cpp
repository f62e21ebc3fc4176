/*
 * Sleeps in one poll() call until a source has input, a deadline passes or the clock tick is due,
 * then calls the handlers concerned. waitForEvent() runs the before-wait hook first and gives way
 * to a waiter if one is set. Sources are kept as raw pointers, so each must be removed before it
 * is destroyed.
 */
#include "console/wait.h"

#include <poll.h>

#include <algorithm>
#include <vector>

#include "console/clock.h"

namespace {

constexpr int kLongestSleepMs = 60000;

std::vector<PollSource*> sources;
void (*beforeWait)() = nullptr;
Waiter* activeWaiter = nullptr;

// Works on a copy of the list, since handlers may add or remove sources meanwhile. A source added
// by a handler is first polled on the next call.
void pollOnce(int timeoutMs) {
    std::vector<PollSource*> current = sources;
    std::vector<pollfd> fds;
    std::vector<PollSource*> owners;
    int64_t now = monotonicMilliseconds();
    int64_t wake = -1;
    // Keeps the shortest time left; -1 means none, and a past deadline counts as 0. With 250 ms to
    // a deadline and 100 to the tick, wake is 100.
    auto consider = [&](int64_t at) {
        if (at < 0) return;
        int64_t left = std::max<int64_t>(0, at - now);
        if (wake < 0 || left < wake) wake = left;
    };
    for (PollSource* s : current) {
        int fd = s->pollFd();
        if (fd >= 0) {
            fds.push_back(pollfd{fd, s->pollEvents(), 0});
            owners.push_back(s);
        }
        consider(s->pollDeadline() >= 0 ? s->pollDeadline() : -1);
    }
    int64_t tick = millisecondsToClockTick();
    if (tick >= 0) consider(now + tick);
    if (timeoutMs >= 0) consider(now + timeoutMs);
    // With nothing due the wait sleeps until input comes; with nothing at all
    // to watch it still wakes now and then rather than sleep for ever.
    int timeout = wake >= 0     ? static_cast<int>(std::min<int64_t>(wake, kLongestSleepMs))
                  : fds.empty() ? kLongestSleepMs
                                : -1;
    if (poll(fds.data(), fds.size(), timeout) < 0) {
        for (pollfd& p : fds) p.revents = 0;  // interrupted (a signal): nothing is ready
    }
    // Read again because poll() may have slept, or deadlines reached meanwhile would be missed.
    now = monotonicMilliseconds();
    for (size_t i = 0; i < fds.size(); ++i) {
        // A source removed by an earlier one's handler is skipped.
        if (std::find(sources.begin(), sources.end(), owners[i]) == sources.end()) continue;
        if (fds[i].revents != 0) owners[i]->pollReady(fds[i].revents);
    }
    for (PollSource* s : current) {
        if (std::find(sources.begin(), sources.end(), s) == sources.end()) continue;
        // Asked afresh, as a handler above may have moved or cleared the deadline.
        int64_t d = s->pollDeadline();
        if (d >= 0 && d <= now) s->pollReady(0);
    }
    runDueClockTick();
}

}  // namespace

void addPollSource(PollSource* source) {
    // A source listed twice would be called twice for one event.
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
        sources.push_back(source);
    }
}

void removePollSource(PollSource* source) {
    sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
}

void setBeforeWait(void (*flush)()) {
    beforeWait = flush;
}

void setWaiter(Waiter* waiter) {
    activeWaiter = waiter;
}

void waitForEvent() {
    if (beforeWait) beforeWait();
    if (activeWaiter) {
        activeWaiter->wait();
        return;
    }
    pollOnce(-1);
}

void serviceNow() {
    // With a waiter set, sources and clock tick are not served here.
    if (activeWaiter) return;
    pollOnce(0);
}
