// The driver operations on a scripted driver: one ready wait per text, one
// send call per character, byte-exact polls, and the link set-up lines.
#include "link/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "console/keyboard.h"
#include "link/receive_buffer.h"
#include "tests/support/console_fixture.h"
#include "tests/support/fake_driver.h"

namespace {

constexpr char kEsc = 27;

class DriverTest : public ::testing::Test {
  protected:
    FakeDriver fake;
    ScriptedWaiter waiter;
    void SetUp() override {
        useDriver(&fake);
        setWaiter(&waiter);
    }
    void TearDown() override {
        setWaiter(nullptr);
        useDriver(nullptr);
    }
};

TEST_F(DriverTest, SendWaitsOnceThenSendsEveryCharacterOnce) {
    const Text all = Text("A\r\n") + Text(1, '\0') + "\xff" + kEsc + "z";
    struct Case {
        Text text;
        std::deque<bool> answers;
    } cases[] = {{"", {}}, {"", {false, false, true}}, {all, {}}, {all, {false, true}}};
    for (const Case& c : cases) {
        fake = FakeDriver();
        fake.readyAnswers = c.answers;
        waiter.actions.assign(std::count(c.answers.begin(), c.answers.end(), false), [] {});
        driverSend(c.text);
        // Every refusal waited once; exactly one yes, then n send calls.
        EXPECT_EQ(fake.readyQueries, static_cast<int>(c.answers.empty() ? 1 : c.answers.size()));
        EXPECT_EQ(fake.sendCalls, static_cast<int>(c.text.size()));
        EXPECT_EQ(fake.sent, c.text);
        ASSERT_EQ(fake.sentTexts().size(), 1u);
        EXPECT_TRUE(waiter.actions.empty());
    }
}

// Keys typed while the driver is not ready stay queued, in order, for the
// program's loop; an ALT-X among them ends the program from inside the wait.
TEST_F(DriverTest, ReadyWaitKeepsKeysAndEndsOnAltX) {
    struct Ended {};
    struct NeverReady : FakeDriver {
        bool ready() override { return false; }
    } never;
    clearKeys();
    fake.readyAnswers = {false, true};
    waiter.actions.push_back([] { pushKeys({"a", extendedKey(59)}); });
    driverSend("x");
    EXPECT_EQ(fake.sent, "x");
    EXPECT_EQ(readKey(), "a");
    EXPECT_EQ(readKey(), extendedKey(59));

    useDriver(&never);
    setReadyWaitEnding([] { throw Ended{}; });
    waiter.actions.push_back([] { pushKey("b"); });
    waiter.actions.push_back([] { pushKeys({extendedKey(kScanAltX), "c"}); });
    EXPECT_THROW(driverSend("y"), Ended);
    EXPECT_EQ(never.sent, "");
    EXPECT_TRUE(waiter.actions.empty()) << "ended at the first wait that brought ALT-X";
    EXPECT_EQ(readKey(), "b");
    setReadyWaitEnding(nullptr);
    clearKeys();
}

// Without an ending of the program's own (the station), ALT-X in the ready
// wait clears the screen, shuts the driver down and exits with status 0.
TEST_F(DriverTest, ReadyWaitAltXEndsTheProgramByDefault) {
    struct NeverReady : FakeDriver {
        bool ready() override { return false; }
        void shutdown() override { std::fputs("driver shut down\n", stderr); }
    } never;
    useDriver(&never);
    clearKeys();
    waiter.actions.push_back([] { pushKey(extendedKey(kScanAltX)); });
    EXPECT_EXIT(driverSend("y"), ::testing::ExitedWithCode(0), "driver shut down");
    clearKeys();
}

TEST_F(DriverTest, PollGivesEveryCodeUnchangedAndDrainsAll) {
    Text every;
    for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
    fake.receive(every + every);
    EXPECT_EQ(driverPoll(), every + every);
    EXPECT_EQ(fake.statusCalls, 513);  // status, then status after every character
    fake.statusCalls = 0;
    EXPECT_EQ(driverPoll(), "");
    EXPECT_EQ(fake.statusCalls, 1);
}

TEST(ReceiveBufferTest, BoundariesLieBetweenTheBytesWhereTheyWereMarked) {
    ReceiveBuffer b;
    b.markBoundary();  // nothing waits: passed at once
    b.append("ab", 2);
    b.markBoundary();
    b.append("cd", 2);
    b.appendNotice("*** TNC LOST");  // cuts "cd": a boundary before its CR
    b.markBoundary();                // the notice stands before the next connection
    EXPECT_EQ(b.marked(), 4);
    // The count before each byte as it is taken.
    Text taken;
    std::vector<int> counts;
    while (!b.empty()) {
        counts.push_back(b.boundaries());
        taken.push_back(static_cast<char>(b.take()));
    }
    EXPECT_EQ(taken, "abcd\r*** TNC LOST\r");
    std::vector<int> expected = {1, 1, 2, 2};
    expected.insert(expected.end(), 14, 3);
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(b.boundaries(), 4);  // all taken: every boundary passed
    // A notice at a line's start cuts nothing; dropping what waits is a boundary.
    b.appendNotice("*** TNC RESTORED");
    EXPECT_EQ(b.marked(), 4);
    b.clear();
    EXPECT_EQ(b.boundaries(), 5);
    EXPECT_EQ(b.marked(), 5);
}

TEST_F(DriverTest, PollStopsAtABoundaryAndSaysWhereItsTextBegan) {
    fake.receive("cut");
    fake.boundary();
    fake.receive("next\r");
    fake.boundary();
    EXPECT_EQ(driverConnection(), 2);
    uint16_t boundaries = 99;
    EXPECT_EQ(driverPoll(boundaries), "cut");
    EXPECT_EQ(boundaries, 0);
    EXPECT_EQ(driverPoll(boundaries), "next\r");
    EXPECT_EQ(boundaries, 1);
    EXPECT_EQ(driverPoll(boundaries), "");
    EXPECT_EQ(boundaries, 2);
}

TEST_F(DriverTest, PresenceAndNoDriver) {
    EXPECT_EQ(driverPresent(), 1);
    fake.isPresent = false;
    EXPECT_EQ(driverPresent(), 0);
    useDriver(nullptr);
    EXPECT_EQ(driverPresent(), 0);
    EXPECT_EQ(driverPoll(), "");
    driverSend("x");  // nothing to send to, and no wait
}

TEST_F(DriverTest, SetUpLinkSequences) {
    const Text head[] = {Text{kEsc} + "s 1\r", Text{kEsc} + "d\r", Text{kEsc} + "i IW1ABC\r"};
    struct Case {
        Text relay, node;
        std::vector<Text> tail;
    } cases[] = {
        {"", "NET", {Text{kEsc} + "C NET\r"}},
        {"NET", "NET", {Text{kEsc} + "C NET\r"}},
        {"PONTE", "NET", {Text{kEsc} + "C PONTE\r", "C NET\r"}},
        {"net", "NET", {Text{kEsc} + "C net\r", "C NET\r"}},
        {"", "", {Text{kEsc} + "C \r"}},
        {"PONTE", "", {Text{kEsc} + "C PONTE\r", "C \r"}},
    };
    for (const Case& c : cases) {
        fake = FakeDriver();
        setUpLink("IW1ABC", c.relay, c.node);
        std::vector<Text> want(std::begin(head), std::end(head));
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(fake.sentTexts(), want) << "relay '" << c.relay << "' node '" << c.node << "'";
    }
}

}  // namespace
