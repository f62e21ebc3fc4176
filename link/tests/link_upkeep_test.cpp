// The link kept up on a scripted driver and a clock of the test's own: what
// the TNC says starts attempts with the set-up's lines after a growing pause,
// the operator's own disconnect lets the link go, a line being typed holds
// attempts back, and an attempt's own words are not taken for its failure.
#include "link/link_upkeep.h"

#include <gtest/gtest.h>

#include "link/driver.h"
#include "tests/support/fake_driver.h"

namespace {

constexpr char kEsc = 27;

const Text kSetUp = Text(1, kEsc) + "s 1\r" + kEsc + "d\r" + kEsc + "i DIREZ\r" + kEsc + "C NET\r";

class LinkUpkeepTest : public ::testing::Test {
  protected:
    FakeDriver fake;
    int64_t now = 1000;
    void SetUp() override {
        useDriver(&fake);
        keepLinkUp("DIREZ", "", "NET", now);
        hear("(1) CONNECTED to NET\r");
    }
    void TearDown() override {
        linkUpkeepReset();
        useDriver(nullptr);
    }
    void hear(const Text& text) { linkUpkeepReceived(text, now); }
    void type(const Text& keys) {
        for (char ch : keys) linkUpkeepOperatorKey(Text(1, ch), now);
    }
    // Moves the clock to `at` and takes one step; what it handed over.
    Text stepAt(int64_t at, bool busy = false) {
        now = at;
        fake.sent.clear();
        linkUpkeepStep(now, busy);
        return fake.sent;
    }
};

TEST_F(LinkUpkeepTest, LinkThatGoesByItselfIsConnectedAgainAfterAGrowingPause) {
    const char* ways[] = {"(1) DISCONNECTED fm NET\r", "(1) LINK FAILURE with NET\r",
                          "(1) BUSY fm NET\r", "CHANNEL NOT CONNECTED\r", "*** DISCONNECTED\r"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        hear("(1) CONNECTED to NET\r");
        EXPECT_FALSE(linkNotConnected());
        const int64_t from = now;
        hear(way);
        EXPECT_TRUE(linkNotConnected());
        EXPECT_EQ(linkUpkeepWakeAt(), from + kFirstPauseMs);
        EXPECT_EQ(stepAt(from + kFirstPauseMs - 1), "");
        EXPECT_EQ(stepAt(from + kFirstPauseMs), kSetUp);

        // Each failed attempt doubles the pause, up to the longest.
        int64_t pause = 2 * kFirstPauseMs;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int64_t failedAt = now + 500;
            now = failedAt;
            hear("(1) LINK FAILURE with NET\r");
            EXPECT_EQ(linkUpkeepWakeAt(), failedAt + pause) << attempt;
            EXPECT_EQ(stepAt(failedAt + pause), kSetUp) << attempt;
            pause = std::min(pause * 2, kLongestPauseMs);
        }
        hear("(1) CONNECTED to NET\r");
        EXPECT_FALSE(linkNotConnected());
        EXPECT_EQ(linkUpkeepWakeAt(), -1);
        EXPECT_EQ(stepAt(now + kLongestPauseMs), "");
    }
}

TEST_F(LinkUpkeepTest, OperatorsOwnDisconnectWaitsForTheOperatorsConnect) {
    type(Text(1, kEsc) + "D\r");
    hear("(1) DISCONNECTED fm NET\r");
    EXPECT_TRUE(linkNotConnected());  // the mark stays
    EXPECT_EQ(linkUpkeepWakeAt(), -1);
    EXPECT_EQ(stepAt(now + 10 * kLongestPauseMs), "");
    hear("(1) LINK FAILURE with NET\r*** TNC LOST\r*** TNC RESTORED\r");
    EXPECT_EQ(stepAt(now + 10 * kLongestPauseMs), "");

    // The operator connects again (typed with a slip): the link is kept again.
    type(Text(1, kEsc) + "C NEX\bT\r");
    hear("(1) CONNECTED to NET\r");
    EXPECT_FALSE(linkNotConnected());
    hear("(1) DISCONNECTED fm NET\r");
    EXPECT_EQ(stepAt(now + kFirstPauseMs), kSetUp);
}

TEST_F(LinkUpkeepTest, LineBeingTypedOrABusyProgramHoldsTheAttemptBack) {
    hear("(1) DISCONNECTED fm NET\r");
    const int64_t due = now + kFirstPauseMs;
    type("s PART1 ciao");
    EXPECT_EQ(linkUpkeepWakeAt(), -1);  // the Enter comes as a key
    EXPECT_EQ(stepAt(due + 1000), "");
    type("\r");
    EXPECT_EQ(stepAt(due + 1001, true), "");  // a key waits, a sheet goes out
    EXPECT_EQ(stepAt(due + 1002), kSetUp);

    // Typed and erased back to nothing holds nothing.
    hear("(1) LINK FAILURE with NET\r");
    type("ab\b\b");
    EXPECT_EQ(stepAt(now + 2 * kFirstPauseMs), kSetUp);
}

TEST_F(LinkUpkeepTest, TncLostWaitsForItsReturnAndThenConnects) {
    hear("*** TNC LOST\r");
    EXPECT_TRUE(linkNotConnected());
    EXPECT_EQ(linkUpkeepWakeAt(), -1);
    EXPECT_EQ(stepAt(now + kLongestPauseMs), "");
    hear("*** TNC RESTORED\r");
    EXPECT_EQ(stepAt(now + kFirstPauseMs), kSetUp);
    hear("(1) CONNECTED to NET\r");
    EXPECT_FALSE(linkNotConnected());
}

TEST_F(LinkUpkeepTest, AttemptsOwnWordsAreNotItsFailureAndARelaysLineWaitsForTheLink) {
    linkUpkeepReset();
    keepLinkUp("DIREZ", "PONTE", "NET", now);
    hear("(1) CONNECTED to PONTE\r(1) DISCONNECTED fm PONTE\r");
    const int64_t due = now + kFirstPauseMs;

    // Not ready after its ESC d (a link is being taken down): the rest waits.
    fake.readyAnswers = {true, true, false};
    EXPECT_EQ(stepAt(due), Text(1, kEsc) + "s 1\r" + kEsc + "d\r");
    hear("(1) DISCONNECTED fm PONTE\rCHANNEL NOT CONNECTED\r");
    fake.readyAnswers = {true, true, false};  // not ready while connecting
    EXPECT_EQ(stepAt(due + 10), Text(1, kEsc) + "i DIREZ\r" + kEsc + "C PONTE\r");
    hear("CHANNEL NOT CONNECTED\r");                 // an acknowledgement handed over meanwhile
    EXPECT_EQ(linkUpkeepWakeAt(), due + kAnswerMs);  // the answer is awaited
    hear("(1) CONNECTED to PONTE\r");
    EXPECT_FALSE(linkNotConnected());
    EXPECT_EQ(stepAt(due + 20), "C NET\r");  // through the relay, once it is up
    hear("*** CONNECTED to NET\r");
    EXPECT_FALSE(linkNotConnected());
    EXPECT_EQ(linkUpkeepWakeAt(), -1);
    EXPECT_EQ(stepAt(due + kLongestPauseMs), "");
}

TEST_F(LinkUpkeepTest, OnlyTheTncsOwnLinesCount) {
    const char* notNews[] = {"IW1XYZ> (1) DISCONNECTED fm NET\r", "x(1) LINK FAILURE with NET\r",
                             "(12345) BUSY fm NET\r", "*** TNC LOST now\r"};
    for (const char* line : notNews) {
        hear(line);
        EXPECT_FALSE(linkNotConnected()) << line;
        EXPECT_EQ(linkUpkeepWakeAt(), -1) << line;
    }
    // Split over two polls, with an LF: still one line.
    hear("\n(2) DISCONNEC");
    EXPECT_FALSE(linkNotConnected());
    hear("TED fm NET\r");
    EXPECT_TRUE(linkNotConnected());
}

TEST_F(LinkUpkeepTest, DriverThatSaysEveryChangeCountsAsNotConnectedUntilItSaysConnected) {
    struct Saying : FakeDriver {
        bool saysLinkChanges() const override { return true; }
    } saying;
    useDriver(&saying);
    linkUpkeepReset();
    keepLinkUp("DIREZ", "", "NET", now);
    EXPECT_TRUE(linkNotConnected());
    // No answer at all: tried again, as after a failure.
    now += kAnswerMs;
    linkUpkeepStep(now, false);
    EXPECT_EQ(linkUpkeepWakeAt(), now + kFirstPauseMs);
    hear("(1) CONNECTED to NET\r");
    EXPECT_FALSE(linkNotConnected());
    useDriver(&fake);
}

TEST_F(LinkUpkeepTest, UnansweredAttemptIsTriedAgainOnlyWhenTheLinkIsKnownDown) {
    linkUpkeepReset();
    keepLinkUp("DIREZ", "", "NET", now);  // a TNC whose words are not known
    EXPECT_EQ(stepAt(now + kAnswerMs), "");
    EXPECT_EQ(linkUpkeepWakeAt(), -1);
    EXPECT_FALSE(linkNotConnected());

    hear("(1) LINK FAILURE with NET\r");
    EXPECT_EQ(stepAt(now + kFirstPauseMs), kSetUp);
    const int64_t sent = now;
    EXPECT_EQ(stepAt(sent + kAnswerMs), "");  // no answer: paused again
    EXPECT_EQ(linkUpkeepWakeAt(), sent + kAnswerMs + 2 * kFirstPauseMs);
}

}  // namespace
