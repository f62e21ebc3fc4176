// The radio loop itself: two real TNCs on the simulated channel carry an
// AX.25 connected link between two raw AGW clients, the way the programs and
// crnode will use it.
#include "tests/support/radio_loop.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/agw_test_client.h"

namespace {

constexpr int kStepMs = 30000;  // one step over the air, generously

class RadioLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (RadioLoop::findDirewolf().empty()) {
            GTEST_SKIP() << "direwolf is not installed (apt-get install -y direwolf): "
                            "the real-radio test is skipped, not passed";
        }
    }

    // Starts the loop with the quick timing and the extra channel lines.
    void startLoop(const std::string& extraTiming = "") {
        RadioLoopOptions options{CR_BIN_DIR "/audio_relay"};
        options.channelConfig += extraTiming;
        loop = std::make_unique<RadioLoop>(options);
        std::string error;
        ASSERT_TRUE(loop->start(error)) << error;
    }

    // The client's frames so far and the TNC logs, for a failure message.
    std::string trace(const AgwTestClient& client) const {
        std::string out;
        for (const AgwFrame& f : client.received()) out += describeAgwFrame(f) + "\n";
        return out + loop->logs();
    }

    std::unique_ptr<RadioLoop> loop;
};

TEST_F(RadioLoopTest, ConnectedLinkCarriesALineEachWayAndEndsCleanly) {
    ASSERT_NO_FATAL_FAILURE(startLoop());
    AgwTestClient a;
    AgwTestClient b;
    ASSERT_TRUE(a.connectTo("127.0.0.1", loop->agwPort(0), 5000));
    ASSERT_TRUE(b.connectTo("127.0.0.1", loop->agwPort(1), 5000));
    ASSERT_TRUE(a.registerCall("TEST1", 5000)) << trace(a);
    ASSERT_TRUE(b.registerCall("TEST2", 5000)) << trace(b);

    ASSERT_TRUE(a.send('C', "TEST1", "TEST2"));
    auto called = b.waitFor('C', kStepMs, "TEST1", "TEST2");
    ASSERT_TRUE(called) << trace(b);
    EXPECT_EQ(called->data, Text("*** CONNECTED To Station TEST1\r\0", 32));
    auto calling = a.waitFor('C', kStepMs, "TEST2", "TEST1");
    ASSERT_TRUE(calling) << trace(a);
    EXPECT_EQ(calling->data, Text("*** CONNECTED With Station TEST2\r\0", 34));

    // Connected data is carried byte for byte, 8-bit characters included.
    const Text line = "s DIR @A[ 3[ 12[101[10.25.3\xb0\xe9\r";
    ASSERT_TRUE(a.send('D', "TEST1", "TEST2", line, 0xF0));
    auto there = b.waitFor('D', kStepMs, "TEST1", "TEST2");
    ASSERT_TRUE(there) << trace(b);
    EXPECT_EQ(there->data, line);
    const Text answer = "TEST1> RICEVUTO FOGLIO N.  12\r";
    ASSERT_TRUE(b.send('D', "TEST2", "TEST1", answer, 0xF0));
    auto back = a.waitFor('D', kStepMs, "TEST2", "TEST1");
    ASSERT_TRUE(back) << trace(a);
    EXPECT_EQ(back->data, answer);

    // A disconnect throws away what is not sent yet: drain first.
    ASSERT_TRUE(a.drain("TEST1", "TEST2", kStepMs)) << trace(a);
    ASSERT_TRUE(a.send('d', "TEST1", "TEST2"));
    auto ended = b.waitFor('d', kStepMs, "TEST1", "TEST2");
    ASSERT_TRUE(ended) << trace(b);
    EXPECT_EQ(ended->data, Text("*** DISCONNECTED From Station TEST1\r\0", 37));
    auto confirmed = a.waitFor('d', kStepMs, "TEST2", "TEST1");
    ASSERT_TRUE(confirmed) << trace(a);
    EXPECT_EQ(confirmed->data, Text("*** DISCONNECTED From Station TEST2\r\0", 37));
}

TEST_F(RadioLoopTest, ConnectThatNobodyAnswersEndsInRetryout) {
    ASSERT_NO_FATAL_FAILURE(startLoop("RETRY 2\n"));
    AgwTestClient a;
    ASSERT_TRUE(a.connectTo("127.0.0.1", loop->agwPort(0), 5000));
    ASSERT_TRUE(a.registerCall("TEST1", 5000)) << trace(a);
    ASSERT_TRUE(a.send('C', "TEST1", "NOBODY"));
    auto failed = a.waitFor('d', 60000, "NOBODY", "TEST1");
    ASSERT_TRUE(failed) << trace(a);
    EXPECT_EQ(failed->data, Text("*** DISCONNECTED RETRYOUT With NOBODY\r\0", 39));
}

TEST_F(RadioLoopTest, RestartedTncDropsItsClientsAndTakesNewOnes) {
    ASSERT_NO_FATAL_FAILURE(startLoop());
    AgwTestClient before;
    ASSERT_TRUE(before.connectTo("127.0.0.1", loop->agwPort(0), 5000));
    ASSERT_TRUE(before.registerCall("TEST1", 5000)) << trace(before);
    std::string error;
    ASSERT_TRUE(loop->restartTnc(0, error)) << error;
    EXPECT_FALSE(before.waitFor([](const AgwFrame&) { return true; }, 2000));
    EXPECT_TRUE(before.closed());
    AgwTestClient after;
    ASSERT_TRUE(after.connectTo("127.0.0.1", loop->agwPort(0), 5000));
    EXPECT_TRUE(after.registerCall("TEST1", 5000)) << trace(after);
}

}  // namespace
