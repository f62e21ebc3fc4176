// crnode --tnc on a real TNC: a station on the other TNC of the radio loop
// reaches the nodes over the air, through the relay hop, and meets race
// direction on crnode's own AGW port; a TNC that restarts gets the nodes
// registered again.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/agw_test_client.h"
#include "tests/support/radio_loop.h"
#include "tests/support/radio_node.h"

namespace {

// Runs crnode against one TNC of a two-TNC radio loop and plays the stations with raw AGW clients.
// The fixture starts the loop and then crnode, which takes the nodes NET and PONTE to TNC 0. A
// client on agwPort(1) has to cross the air to reach them, while one on node.port talks to crnode
// directly. In both tests a client registers its call, links to a node through stationJoins, then
// checks the text that dataUntil gathers.
const Text kNul(1, '\0');
constexpr int kAirMs = 30000;  // one step over the air, generously

class TncRadioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (RadioLoop::findDirewolf().empty()) {
            GTEST_SKIP() << "direwolf is not installed (apt-get install -y direwolf): "
                            "the real-radio test is skipped, not passed";
        }
        loop = std::make_unique<RadioLoop>(RadioLoopOptions{CR_BIN_DIR "/audio_relay"});
        std::string error;
        ASSERT_TRUE(loop->start(error)) << error;
        // The loop has to be up first, because the port of its TNC 0 goes into crnode's --tnc
        // argument.
        ASSERT_TRUE(node.start(CR_BIN_DIR "/crnode",
                               {"--node", "NET", "--node", "PONTE", "--tnc",
                                "agw:127.0.0.1:" + std::to_string(loop->agwPort(0))},
                               loop->folder(), 1, error))
            << error << loop->logs();
    }

    // crnode stops while its TNC is still there. GoogleTest calls this after a skipped SetUp too,
    // when loop is still null and reset does nothing.
    void TearDown() override {
        node.process.stop();
        loop.reset();
    }

    std::string trace(const AgwTestClient& c) const {
        std::string out;
        for (const AgwFrame& f : c.received()) out += describeAgwFrame(f) + "\n";
        return out + node.logText() + loop->logs();
    }

    // Connected data from `from` to `to` arriving at c, joined, until it holds `until`.
    static Text dataUntil(AgwTestClient& c, const Text& from, const Text& to, const Text& until,
                          int ms = kAirMs) {
        // Text may come split over several 'D' frames, so they are joined before searching. The
        // limit ms applies to each frame, not to the whole wait; on a timeout the partial text is
        // returned for the caller's check to show.
        Text all;
        while (all.find(until) == Text::npos) {
            auto f = c.waitFor('D', ms, from, to);
            if (!f) break;
            all += f->data;
        }
        return all;
    }

    // A station on TNC B connects over the air to `at` and takes its greeting.
    void stationJoins(AgwTestClient& radio, const Text& call, const Text& at) {
        // A failed ASSERT leaves only this function, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE. The call must already be registered on the TNC.
        ASSERT_TRUE(radio.send('C', call, at));
        auto up = radio.waitFor(
            [&](const AgwFrame& f) {
                // A 'd' is accepted as well, so that a refused link fails at once instead of using
                // up the whole of kAirMs.
                return (f.kind == 'C' || f.kind == 'd') && f.callFrom == at && f.callTo == call;
            },
            kAirMs);
        ASSERT_TRUE(up) << trace(radio);
        ASSERT_EQ(up->kind, 'C') << describeAgwFrame(*up) << trace(radio);
        Text greeting = dataUntil(radio, at, call, at + " node");
        EXPECT_NE(greeting.find("*** " + at + " node"), Text::npos) << greeting << trace(radio);
    }

    std::unique_ptr<RadioLoop> loop;
    RadioNode node;
};

TEST_F(TncRadioTest, StationOnTheAirMeetsRaceDirectionThroughTheRelayHop) {
    AgwTestClient race;
    ASSERT_TRUE(race.connectTo("127.0.0.1", node.port, 5000));
    ASSERT_TRUE(race.registerCall("DIREZ", 5000));
    ASSERT_TRUE(race.send('C', "DIREZ", "NET"));
    ASSERT_TRUE(race.waitFor('C', 5000, "NET", "DIREZ")) << trace(race);
    // The greeting is taken off here so that the exact comparison of the sheet below doesn't begin
    // with it.
    dataUntil(race, "NET", "DIREZ", "NET node", 5000);

    AgwTestClient radio;
    ASSERT_TRUE(radio.connectTo("127.0.0.1", loop->agwPort(1), 5000));
    ASSERT_TRUE(radio.registerCall("ARR1", 5000));
    ASSERT_NO_FATAL_FAILURE(stationJoins(radio, "ARR1", "PONTE"));
    // The hop is asked for as data: the station's link stays with PONTE, so whatever NET sends
    // still arrives as frames from PONTE.
    ASSERT_TRUE(radio.send('D', "ARR1", "PONTE", "C NET\r", 0xF0));
    Text moved = dataUntil(radio, "PONTE", "ARR1", "NET node");
    EXPECT_NE(moved.find("*** CONNECTED to NET\r"), Text::npos) << moved << trace(radio);

    const Text sheet = "s DIREZ @A[ 1[ 1[101[10.25.3[[[[[[[[\r";
    ASSERT_TRUE(radio.send('D', "ARR1", "PONTE", sheet, 0xF0));
    // The node replaces "s DIREZ " with "ARR1> " and leaves the rest of the sheet as it was.
    EXPECT_EQ(dataUntil(race, "NET", "DIREZ", "\r"), "ARR1> @A[ 1[ 1[101[10.25.3[[[[[[[[\r")
        << trace(race);
    ASSERT_TRUE(race.send('D', "DIREZ", "NET", "s ARR1 RICEVUTO FOGLIO N.  1\r", 0xF0));
    EXPECT_EQ(dataUntil(radio, "PONTE", "ARR1", "\r"), "DIREZ> RICEVUTO FOGLIO N.  1\r")
        << trace(radio);

    // The station ends its session: crnode drains the link and disconnects it.
    ASSERT_TRUE(radio.send('D', "ARR1", "PONTE", "B\r", 0xF0));
    auto ended = radio.waitFor('d', kAirMs, "PONTE", "ARR1");
    ASSERT_TRUE(ended) << trace(radio);
    // The text ends in a NUL, added through kNul because a "\0" in the literal would end the C
    // string there.
    EXPECT_EQ(ended->data, "*** DISCONNECTED From Station PONTE\r" + kNul);
}

TEST_F(TncRadioTest, TncThatRestartsHasTheNodesRegisteredAgain) {
    std::string error;
    ASSERT_TRUE(loop->restartTnc(0, error)) << error;
    ASSERT_TRUE(node.waitForLog("perso, lo cerco di nuovo", 1, 10000)) << node.logText();
    // Waits for the second such line, since the first registration at startup logs one too.
    // Calling NET sooner could find it not yet registered.
    ASSERT_TRUE(node.waitForLog("nodi registrati, in aria", 2, 20000)) << node.logText();

    AgwTestClient radio;
    ASSERT_TRUE(radio.connectTo("127.0.0.1", loop->agwPort(1), 5000));
    ASSERT_TRUE(radio.registerCall("ARR1", 5000));
    ASSERT_NO_FATAL_FAILURE(stationJoins(radio, "ARR1", "NET"));
    // An unknown recipient makes the node itself answer, which proves both directions without a
    // second client.
    ASSERT_TRUE(radio.send('D', "ARR1", "NET", "s NOBODY hello\r", 0xF0));
    EXPECT_EQ(dataUntil(radio, "NET", "ARR1", "\r"), "*** NOBODY not connected\r") << trace(radio);
    // Nothing may be outstanding on the link before the station asks to close it.
    ASSERT_TRUE(radio.drain("ARR1", "NET", kAirMs));
    ASSERT_TRUE(radio.send('d', "ARR1", "NET"));
    ASSERT_TRUE(radio.waitFor('d', kAirMs, "NET", "ARR1")) << trace(radio);
}

}  // namespace
