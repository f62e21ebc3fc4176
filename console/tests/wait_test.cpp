/*
 * Runs the event wait against a real pipe and the real clock. Sources are registered by pointer
 * and note each call they get: the poll events when input is ready, or 0 when a deadline has
 * passed. Registrations and hooks outlive a test, so each test takes its own away at the end.
 */
#include "console/wait.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

#include "console/clock.h"

namespace {

struct PipeSource : PollSource {
    int fd = -1;
    int64_t deadline = -1;
    std::vector<short> calls;
    int pollFd() const override { return fd; }
    short pollEvents() const override { return POLLIN; }
    int64_t pollDeadline() const override { return deadline; }
    void pollReady(short revents) override {
        calls.push_back(revents);
        // An unread byte would make the next wait report POLLIN again.
        if (revents & POLLIN) {
            char buf[16];
            (void)!read(fd, buf, sizeof buf);
        }
        // A deadline left in the past would end each later wait at once and bring another call.
        if (revents == 0) deadline = -1;
    }
};

int flushes = 0;
void countFlush() {
    ++flushes;
}

}  // namespace

TEST(Wait, WakesForInputAndForDeadlinesAndFlushesFirst) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    PipeSource input;
    input.fd = p[0];
    PipeSource timer;
    addPollSource(&input);
    addPollSource(&timer);
    flushes = 0;
    setBeforeWait(countFlush);

    ASSERT_EQ(write(p[1], "k", 1), 1);
    waitForEvent();
    EXPECT_EQ(input.calls, std::vector<short>{POLLIN});
    EXPECT_EQ(flushes, 1);

    timer.deadline = monotonicMilliseconds() + 5;
    while (timer.calls.empty()) waitForEvent();  // sleeps until the deadline
    EXPECT_EQ(timer.calls, std::vector<short>{0});
    EXPECT_EQ(input.calls.size(), 1u);

    serviceNow();  // nothing ready: returns at once
    EXPECT_EQ(input.calls.size(), 1u);

    // The sources are locals, so their pointers must leave the list before the test returns.
    removePollSource(&input);
    removePollSource(&timer);
    setBeforeWait(nullptr);
    close(p[0]);
    close(p[1]);
}

TEST(Wait, ClockEventRunsInsideTheWait) {
    // Static, because a lambda passed as a plain function pointer cannot capture a local.
    static int ticks = 0;
    ticks = 0;
    armClockTick([] { ++ticks; });
    while (ticks == 0) waitForEvent();  // no sources: wakes for the clock
    EXPECT_EQ(ticks, 1);
    EXPECT_GT(millisecondsToClockTick(), 0);
    armClockTick(nullptr);
}
