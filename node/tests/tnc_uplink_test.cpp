// crnode --tnc against a TNC played by the test: registration, radio
// stations served like local ones, links the TNC reports lost, a TNC that
// restarts, drains before disconnects, and what the uplink turns away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "node/options.h"
#include "node/registry.h"
#include "node/tests/raw_agw_client.h"
#include "tests/support/agw_test_peer.h"

namespace {

const Text kNul(1, '\0');
constexpr int kWaitMs = 5000;

class TncUplinkTest : public ::testing::Test {
  protected:
    AgwTestPeer tnc{AgwTestPeer::Answers::scripted};
    std::unique_ptr<TestNode> node;

    void SetUp() override {
        NodeOptions options;
        options.nodes = {"NET", "PONTE"};
        options.tncs = {NodeTnc{"127.0.0.1", tnc.port()}};
        node = std::make_unique<TestNode>(options);
        ASSERT_TRUE(node->opened());
        ASSERT_TRUE(tnc.accept());
        ASSERT_TRUE(tnc.takeRegistrations({"NET", "PONTE"}));
    }

    // Ends the node while the TNC answers its drains and disconnects at once,
    // until crnode lets go of it.
    void TearDown() override {
        if (!node) return;
        std::thread stopping([&] { node->shutDown(); });
        while (auto f = tnc.agw.waitFor(
                   [](const AgwFrame& g) { return g.kind == 'Y' || g.kind == 'd'; }, kWaitMs)) {
            if (f->kind == 'Y') tnc.agw.send('Y', f->callFrom, f->callTo, agwUint32(0));
            if (f->kind == 'd')
                tnc.agw.send('d', f->callTo, f->callFrom, "*** DISCONNECTED\r" + kNul);
        }
        stopping.join();
    }

    // A radio station connects to `at` over the air and gets the node's greeting.
    void stationJoins(const Text& station, const Text& at) {
        tnc.stationConnects(station, at);
        auto greeting = tnc.agw.waitFor('D', kWaitMs, at, station);
        ASSERT_TRUE(greeting);
        EXPECT_NE(greeting->data.find("*** " + at + " node"), Text::npos) << greeting->data;
        EXPECT_EQ(greeting->pid, 0xF0);
    }

    // What the node sends the station over the air, frames joined, until it holds `until`.
    Text airText(const Text& station, const Text& at, const Text& until) {
        Text all;
        while (all.find(until) == Text::npos) {
            auto f = tnc.agw.waitFor('D', kWaitMs, at, station);
            if (!f) break;
            all += f->data;
        }
        return all;
    }

    // What the node sends local station `own`, frames joined, until it holds `until`.
    static Text localText(AgwTestClient& c, const Text& own, const Text& until) {
        Text all;
        while (all.find(until) == Text::npos) {
            Text more = c.data("NET", own);
            if (more == "<none>") break;
            all += more;
        }
        return all;
    }

    // Waits for the next Y or d from the node about station's link with `at`.
    std::optional<AgwFrame> nextYOrD(const Text& station, const Text& at) {
        return tnc.agw.waitFor(
            [&](const AgwFrame& f) {
                return (f.kind == 'Y' || f.kind == 'd') && f.callFrom == at && f.callTo == station;
            },
            kWaitMs);
    }
};

TEST_F(TncUplinkTest, RadioStationIsServedLikeALocalOneThroughTheRelayHop) {
    AgwTestClient race(node->port());
    ASSERT_TRUE(race.joinNode("DIREZ", "NET"));
    ASSERT_NO_FATAL_FAILURE(stationJoins("ARR1", "PONTE"));

    // Frames of no concern to the uplink come in between; they change nothing.
    tnc.agw.send('U', "ZZZ", "CQ", " 1:Fm ZZZ To CQ <UI pid=F0 Len=3 >\rhi\r" + kNul);
    tnc.agw.send('d', "ZZZ", "NET", "*** DISCONNECTED From Station ZZZ\r" + kNul);
    tnc.agw.send('Y', "NET", "ZZZ", agwUint32(3));
    tnc.stationSends("ZZZ", "NET", "s DIREZ not up\r");
    tnc.stationSends("ARR1", "PONTE", "C NET\r");
    EXPECT_NE(airText("ARR1", "PONTE", "NET node").find("*** CONNECTED to NET\r"), Text::npos);

    // A line may come in pieces; the origin is the station's own callsign.
    tnc.stationSends("ARR1", "PONTE", "s DIREZ @A[ 1[ 1");
    tnc.stationSends("ARR1", "PONTE", "[101[10.25.3[[[[[[[[\r");
    EXPECT_EQ(race.data("NET", "DIREZ"), "ARR1> @A[ 1[ 1[101[10.25.3[[[[[[[[\r");

    race.send('D', "DIREZ", "NET", "s ARR1 RICEVUTO FOGLIO N.  1\r");
    auto ack = tnc.agw.waitFor('D', kWaitMs, "PONTE", "ARR1");
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->data, "DIREZ> RICEVUTO FOGLIO N.  1\r");
    EXPECT_EQ(ack->pid, 0xF0);

    race.send('D', "DIREZ", "NET", "U\r");
    Text list = localText(race, "DIREZ", "DIREZ at NET\r");
    EXPECT_NE(list.find("ARR1 at NET via PONTE\r"), Text::npos) << list;
}

TEST_F(TncUplinkTest, RadioFloodAtASlowReaderIsHeldBackInOrderNotDropped) {
    AgwTestClient race(node->port(), 4096);
    ASSERT_TRUE(race.joinNode("DIREZ", "NET"));
    ASSERT_NO_FATAL_FAILURE(stationJoins("ARR1", "NET"));
    // About 6 MB of addressed lines from the air, ten lines a frame, while
    // race direction is slow to start reading.
    constexpr int kLines = 60000;
    const Text padding(80, 'z');
    std::thread flood([&] {
        Text frame;
        for (int i = 0; i < kLines; ++i) {
            frame += "s DIREZ " + std::to_string(i) + " " + padding + "\r";
            if (i % 10 == 9) {
                if (!tnc.agw.send('D', "ARR1", "NET", frame, 0xF0)) return;
                frame.clear();
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int next = 0;
    for (; next < kLines; ++next) {
        Text line = race.data("NET", "DIREZ");
        if (line != "ARR1> " + std::to_string(next) + " " + padding + "\r") break;
    }
    flood.join();
    EXPECT_EQ(next, kLines);
    // The TNC was held back, not dropped: its stations are still served.
    ASSERT_NO_FATAL_FAILURE(stationJoins("ARR2", "NET"));
    race.send('D', "DIREZ", "NET", "s ARR1 RICEVUTO FOGLIO N.  1\r");
    EXPECT_EQ(airText("ARR1", "NET", "\r"), "DIREZ> RICEVUTO FOGLIO N.  1\r");
}

TEST_F(TncUplinkTest, LinkTheTncReportsLostEndsItsSessionAndFreesTheCallsign) {
    AgwTestClient race(node->port());
    ASSERT_TRUE(race.joinNode("DIREZ", "NET"));
    ASSERT_NO_FATAL_FAILURE(stationJoins("ARR1", "NET"));
    tnc.agw.send('d', "ARR1", "NET", "*** DISCONNECTED RETRYOUT With ARR1\r" + kNul);

    EXPECT_TRUE(eventually([&] {
        race.send('D', "DIREZ", "NET", "s ARR1 ciao\r");
        return race.data("NET", "DIREZ") == "*** ARR1 not connected\r";
    }));
    AgwTestClient local(node->port());
    EXPECT_TRUE(eventually([&] { return local.registerCall("ARR1"); }));
    // Nothing more goes to the TNC for the lost link: no data, no disconnect.
    EXPECT_FALSE(tnc.agw.waitFor([](const AgwFrame& f) { return f.callTo == "ARR1"; }, 300));
}

TEST_F(TncUplinkTest, SessionEndedByTheStationIsDrainedBeforeTheDisconnect) {
    ASSERT_NO_FATAL_FAILURE(stationJoins("ARR1", "NET"));
    tnc.stationSends("ARR1", "NET", "B\r");
    for (uint32_t outstanding : {2u, 1u}) {
        auto y = nextYOrD("ARR1", "NET");
        ASSERT_TRUE(y);
        ASSERT_EQ(y->kind, 'Y') << "no disconnect while the TNC still holds frames";
        tnc.agw.send('Y', "NET", "ARR1", agwUint32(outstanding));
    }
    auto y = nextYOrD("ARR1", "NET");
    ASSERT_TRUE(y);
    ASSERT_EQ(y->kind, 'Y');
    tnc.agw.send('Y', "NET", "ARR1", agwUint32(0));
    auto d = nextYOrD("ARR1", "NET");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, 'd');
    tnc.agw.send('d', "ARR1", "NET", "*** DISCONNECTED From Station ARR1\r" + kNul);

    // The station may come back.
    ASSERT_NO_FATAL_FAILURE(stationJoins("ARR1", "NET"));
}

TEST_F(TncUplinkTest, TncThatRestartsIsReachedAndRegisteredAgain) {
    AgwTestClient race(node->port());
    ASSERT_TRUE(race.joinNode("DIREZ", "NET"));
    ASSERT_NO_FATAL_FAILURE(stationJoins("ARR1", "NET"));
    tnc.agw.close();

    EXPECT_TRUE(eventually([&] {
        race.send('D', "DIREZ", "NET", "s ARR1 ciao\r");
        return race.data("NET", "DIREZ") == "*** ARR1 not connected\r";
    }));
    ASSERT_TRUE(tnc.accept());
    ASSERT_TRUE(tnc.takeRegistrations({"NET", "PONTE"}));
    ASSERT_NO_FATAL_FAILURE(stationJoins("ARR1", "NET"));
    tnc.stationSends("ARR1", "NET", "s DIREZ back\r");
    EXPECT_EQ(race.data("NET", "DIREZ"), "ARR1> back\r");
}

TEST_F(TncUplinkTest, WhatTheUplinkCannotCarryIsTurnedAway) {
    // A radio station whose callsign a local station holds.
    AgwTestClient twin(node->port());
    ASSERT_TRUE(twin.registerCall("ARR1"));
    tnc.stationConnects("ARR1", "NET");
    auto refused = tnc.agw.waitFor([](const AgwFrame& f) { return f.callTo == "ARR1"; }, kWaitMs);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, 'd') << describeAgwFrame(*refused);
    EXPECT_EQ(refused->callFrom, "NET");
    tnc.agw.send('d', "ARR1", "NET", "*** DISCONNECTED From Station ARR1\r" + kNul);

    // A local station connecting through to a radio station: the radio link
    // is with the node only, so the through link ends at once and the radio
    // station's own session goes on.
    ASSERT_NO_FATAL_FAILURE(stationJoins("ARR2", "NET"));
    AgwTestClient race(node->port());
    ASSERT_TRUE(race.joinNode("DIREZ", "NET"));
    race.send('D', "DIREZ", "NET", "C ARR2\r");
    Text said = localText(race, "DIREZ", "back at NET");
    EXPECT_NE(said.find("*** ARR2 disconnected, back at NET\r"), Text::npos) << said;
    tnc.stationSends("ARR2", "NET", "s DIREZ still here\r");
    EXPECT_EQ(race.data("NET", "DIREZ"), "ARR2> still here\r");
}

TEST_F(TncUplinkTest, FloodOfConnectsIsAnsweredWithinBounds) {
    // More stations than the uplink may hold: each gets its session or a d,
    // and the node goes on serving.
    const int kStations = 300;
    for (int i = 0; i < kStations; ++i) {
        tnc.stationConnects("ST" + std::to_string(100 + i), "NET");
    }
    int greeted = 0;
    int refused = 0;
    while (greeted + refused < kStations) {
        auto f = tnc.agw.waitFor(
            [](const AgwFrame& g) {
                return (g.kind == 'D' || g.kind == 'd') && g.callFrom == "NET";
            },
            kWaitMs);
        if (!f) break;
        (f->kind == 'D' ? greeted : refused) += 1;
    }
    EXPECT_EQ(greeted + refused, kStations);
    EXPECT_EQ(greeted, static_cast<int>(kMaxCallsPerEndpoint));
    AgwTestClient race(node->port());
    ASSERT_TRUE(race.joinNode("DIREZ", "NET"));
    tnc.stationSends("ST100", "NET", "s DIREZ first\r");
    EXPECT_EQ(race.data("NET", "DIREZ"), "ST100> first\r");
    // What was refused is answered by the TNC, and the uplink forgets it.
    for (int i = 0; i < kStations; ++i) {
        tnc.agw.send('d', "ST" + std::to_string(100 + i), "NET", "*** DISCONNECTED\r" + kNul);
    }
}

TEST_F(TncUplinkTest, StoppingTheNodeDrainsAndDisconnectsEveryRadioLink) {
    ASSERT_NO_FATAL_FAILURE(stationJoins("ARR1", "NET"));
    std::thread stopping([&] { node->shutDown(); });
    auto y = nextYOrD("ARR1", "NET");
    bool drainedFirst = y && y->kind == 'Y';
    if (drainedFirst) tnc.agw.send('Y', "NET", "ARR1", agwUint32(0));
    auto d = tnc.agw.waitFor('d', kWaitMs, "NET", "ARR1");
    if (d) tnc.agw.send('d', "ARR1", "NET", "*** DISCONNECTED From Station ARR1\r" + kNul);
    stopping.join();
    EXPECT_TRUE(drainedFirst);
    EXPECT_TRUE(d);
    EXPECT_FALSE(tnc.agw.waitFor([](const AgwFrame&) { return true; }, kWaitMs));
    EXPECT_TRUE(tnc.agw.closed()) << "crnode lets go of the TNC when it ends";
}

TEST(TncStall, TncThatTakesNothingIsReachedAgainAfterTheStallTimeAndItsSenderStays) {
    AgwTestPeer tnc{AgwTestPeer::Answers::scripted};
    NodeOptions options;
    options.nodes = {"NET"};
    options.tncs = {NodeTnc{"127.0.0.1", tnc.port()}};
    options.readStallMs = 1500;
    TestNode node(options);
    ASSERT_TRUE(tnc.accept());
    ASSERT_TRUE(tnc.takeRegistrations({"NET"}));
    tnc.stationConnects("ARR1", "NET");
    ASSERT_TRUE(tnc.agw.waitFor('D', kWaitMs, "NET", "ARR1"));  // the greeting
    AgwTestClient race(node.port());
    ASSERT_TRUE(race.joinNode("DIREZ", "NET"));

    // The TNC reads nothing more; race direction's lines for the station pile up.
    std::atomic<bool> done{false};
    auto start = std::chrono::steady_clock::now();
    std::thread flood([&] {
        Text frame;
        for (int i = 0; i < 8; ++i) frame += "s ARR1 " + Text(1000, 'r') + "\r";
        for (size_t sent = 0; sent < 12 * 1024 * 1024; sent += frame.size()) {
            if (!race.send('D', "DIREZ", "NET", frame)) break;
        }
        done = true;
    });
    ASSERT_TRUE(tnc.accept(20000)) << "crnode did not reach the TNC again";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    ASSERT_TRUE(tnc.takeRegistrations({"NET"}));

    // Race direction was held back, not cut off: what it sent after the loss
    // comes back as not connected, and it is still served.
    AgwFrame f;
    while (!done && race.expect([](const AgwFrame& r) { return r.kind == 'D'; }, f)) {
    }
    flood.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(roundTrip(race));
}

TEST(TncOption, TakesAgwAddressesOnly) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
        size_t tncs;
    };
    const Case cases[] = {
        {{"--tnc", "agw:127.0.0.1:8001"}, true, 1},
        {{"--tnc=agw:localhost:8010", "--tnc", "agw:[::1]:8011"}, true, 2},
        {{"--tnc", "tcp:127.0.0.1:8001"}, false, 0},
        {{"--tnc", "serial:/dev/ttyUSB0"}, false, 0},
        {{"--tnc", "agw:127.0.0.1"}, false, 0},
        {{"--tnc", "agw:127.0.0.1:0"}, false, 0},
        {{"--tnc"}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("crnode")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        NodeOptions options;
        Text message;
        OptionsResult r =
            parseNodeOptions(static_cast<int>(argv.size()), argv.data(), options, message);
        EXPECT_EQ(r == OptionsResult::run, c.ok) << c.args[0] << " " << message;
        EXPECT_EQ(options.tncs.size(), c.tncs) << c.args[0];
    }
    NodeOptions options;
    Text message;
    char* argv[] = {const_cast<char*>("crnode"), const_cast<char*>("--tnc"),
                    const_cast<char*>("agw:[::1]:8011")};
    ASSERT_EQ(parseNodeOptions(3, argv, options, message), OptionsResult::run);
    EXPECT_EQ(options.tncs[0].host, "::1");
    EXPECT_EQ(options.tncs[0].port, 8011);
}

}  // namespace

namespace {

// The TNC answering X twice for one node (a client asking again, or the TNC
// repeating itself) does not stand in for the other node's answer.
TEST(TncUplinkRegistration, EveryNodeMustBeTakenOnce) {
    Network net({"NET", "PONTE"}, 0);
    Text wire;
    TncUplink uplink(1, net, {"NET", "PONTE"}, wire);
    uplink.tncUp();
    AgwFrame ok;
    ok.kind = 'X';
    ok.data = Text(1, '\x01');
    ok.callFrom = "NET";
    uplink.frame(ok, 0);
    uplink.frame(ok, 0);
    EXPECT_FALSE(uplink.registered());
    ok.callFrom = "PONTE";
    uplink.frame(ok, 0);
    EXPECT_TRUE(uplink.registered());
    uplink.tncLost();
    EXPECT_FALSE(uplink.registered());
}

}  // namespace
