// crnode under a flood: what a receiver cannot take holds back the stations
// that send it, and never cuts off anyone but a client that reads nothing at
// all for the stall time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "node/tests/raw_agw_client.h"

namespace {

auto isData(const Text& text) {
    return [text](const AgwFrame& r) { return r.kind == 'D' && r.data == text; };
}

// True when a "U" from `asker` lists `call` as connected.
bool listed(AgwTestClient& asker, const Text& own, const Text& call) {
    asker.send('D', own, "NET", "U\r");
    AgwFrame f;
    if (!asker.expect(
            [](const AgwFrame& r) {
                return r.kind == 'D' && r.data.rfind("*** Connected", 0) == 0;
            },
            f)) {
        return false;
    }
    return f.data.find("\r" + call + " at ") != Text::npos;
}

TEST(Backpressure, FloodAtRaceDirectionIsHeldBackWhileItReadsAndAControlGetsThrough) {
    TestNode node;
    AgwTestClient direz(node.port());
    AgwTestClient flooder(node.port());
    AgwTestClient control(node.port());
    ASSERT_TRUE(direz.joinNode("DIREZ", "NET"));
    ASSERT_TRUE(flooder.joinNode("IW1FLD", "NET"));
    ASSERT_TRUE(control.joinNode("IW2CTL", "NET"));

    // About 8 MB of addressed lines, numbered, 40 lines a frame.
    constexpr int kLines = 80000;
    const Text padding(90, 'x');
    std::atomic<bool> flooded{false};
    std::thread flood([&] {
        Text batch;
        Text frame;
        for (int i = 0; i < kLines; ++i) {
            frame += "s DIREZ " + std::to_string(i) + " " + padding + "\r";
            if (i % 40 == 39 || i == kLines - 1) {
                batch += agwFrameBytes('D', "IW1FLD", "NET", frame);
                frame.clear();
            }
            if (batch.size() > 64 * 1024 || i == kLines - 1) {
                if (!flooder.sendRaw(batch)) return;
                batch.clear();
            }
        }
        flooded = true;
    });

    // Race direction reads every line as it comes, with short pauses; the
    // control's sheet goes in while the flood is under way.
    int next = 0;
    bool controlSeen = false;
    bool inOrder = true;
    for (int frames = 0; next < kLines || !controlSeen; ++frames) {
        if (frames == 2000) control.send('D', "IW2CTL", "NET", "s DIREZ @P[ 1[ 7[101[\r");
        if (frames % 200 == 199) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Text line = direz.data("NET", "DIREZ");
        if (line == "<none>") break;
        if (line == "IW2CTL> @P[ 1[ 7[101[\r") {
            controlSeen = true;
            continue;
        }
        if (line != "IW1FLD> " + std::to_string(next) + " " + padding + "\r") {
            inOrder = false;
            break;
        }
        ++next;
    }
    flood.join();
    EXPECT_TRUE(flooded);
    EXPECT_TRUE(inOrder) << "after line " << next;
    EXPECT_EQ(next, kLines);
    EXPECT_TRUE(controlSeen);

    // Race direction is still there, both ways.
    control.send('D', "IW2CTL", "NET", "s DIREZ next sheet\r");
    EXPECT_EQ(direz.data("NET", "DIREZ"), "IW2CTL> next sheet\r");
    direz.send('D', "DIREZ", "NET", "s IW2CTL  RICEVUTO FOGLIO N.  7 \r");
    EXPECT_EQ(control.data("NET", "IW2CTL"), "DIREZ>  RICEVUTO FOGLIO N.  7 \r");
}

TEST(Backpressure, EveryKindOfLinkHoldsItsSenderBackAndLosesNothing) {
    enum class Kind { direct, addressed, through, paced };
    struct Case {
        const char* what;
        Kind kind;
        size_t bytes;  // sent
    };
    const Case cases[] = {
        {"direct link", Kind::direct, 6 << 20},
        {"addressed lines in a node session", Kind::addressed, 6 << 20},
        {"node session connected through", Kind::through, 6 << 20},
        {"paced direct link", Kind::paced, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeOptions options;
        if (c.kind == Kind::paced) options.baud = 4000000;  // 400 kB a second
        TestNode node(options);
        AgwTestClient sender(node.port());
        AgwTestClient receiver(node.port(), 4096);
        AgwFrame f;
        Text to = "RECV";    // where the sender's frames go
        Text from = "SEND";  // whom the receiver's frames come from
        if (c.kind == Kind::addressed || c.kind == Kind::through) {
            to = "NET";
            ASSERT_TRUE(sender.joinNode("SEND", "NET"));
        } else {
            ASSERT_TRUE(sender.registerCall("SEND"));
        }
        if (c.kind == Kind::addressed) {
            from = "NET";
            ASSERT_TRUE(receiver.joinNode("RECV", "NET"));
        } else {
            ASSERT_TRUE(receiver.registerCall("RECV"));
        }
        if (c.kind == Kind::through) {
            sender.send('D', "SEND", "NET", "C RECV\r");
            ASSERT_EQ(sender.data("NET", "SEND"), "*** CONNECTED to RECV\r");
        } else if (c.kind != Kind::addressed) {
            ASSERT_TRUE(sender.connectTo("SEND", "RECV"));
        }
        if (c.kind != Kind::addressed) {
            ASSERT_TRUE(receiver.expect('C', "SEND", "RECV", f));
        }

        // Numbered lines, many a frame, as fast as the node takes them.
        Text sent, expected;
        for (int i = 0; sent.size() < c.bytes; ++i) {
            Text line = std::to_string(i) + " " + Text(60, 'q') + "\r";
            sent += c.kind == Kind::addressed ? "s RECV " + line : line;
            expected += c.kind == Kind::addressed ? "SEND> " + line : line;
        }
        std::thread flood([&] {
            Text batch;
            for (size_t at = 0; at < sent.size();) {
                size_t end = sent.find('\r', std::min(at + 4000, sent.size() - 1));
                batch += agwFrameBytes('D', "SEND", to, sent.substr(at, end + 1 - at));
                at = end + 1;
                if (batch.size() > 64 * 1024) {
                    if (!sender.sendRaw(batch)) return;
                    batch.clear();
                }
            }
            sender.sendRaw(batch);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a late reader
        Text got = receiver.dataBytes(from, "RECV", expected.size());
        flood.join();
        EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size();
        // Both are still there.
        EXPECT_EQ(sender.outstanding("SEND", to), 0u);
        EXPECT_FALSE(receiver.closedByPeerWithin(100));
    }
}

TEST(Backpressure, StalledReceiverHoldsItsSenderBackAndYShowsTheFramesWaiting) {
    TestNode node;
    AgwTestClient direz(node.port(), 4096);
    AgwTestClient sender(node.port());
    AgwTestClient other(node.port());
    ASSERT_TRUE(direz.joinNode("DIREZ", "NET"));
    ASSERT_TRUE(sender.joinNode("SEND", "NET"));
    ASSERT_TRUE(other.joinNode("OTHER", "NET"));

    // Race direction reads nothing: what the sender hands over piles up, and
    // once the node holds all it may for race direction, it waits on the
    // sender's link, as outstanding frames.
    const Text line = "s DIREZ " + Text(4000, 'y') + "\r";
    Text chunk;
    for (int i = 0; i < 4; ++i) chunk += line;
    size_t sent = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    while (sent < 64 * 1024 * 1024 && last < 3) {
        ASSERT_TRUE(sender.send('D', "SEND", "NET", chunk));
        sent += chunk.size();
        last = sender.outstanding("SEND", "NET");
        ASSERT_NE(last, 0xFFFFFFFFu) << "no answer to Y after " << sent << " bytes";
        if (first == 0) first = last;
    }
    EXPECT_GE(last, 3u);
    EXPECT_LT(first, last);
    // The sender is held back on that link only: it still talks to others.
    other.send('D', "OTHER", "NET", "s SEND meanwhile\r");
    EXPECT_EQ(sender.data("NET", "SEND"), "OTHER> meanwhile\r");

    // Race direction reads: everything arrives, and nothing waits any more.
    Text got = direz.dataBytes("NET", "DIREZ", sent / line.size() * (line.size() - 2));
    EXPECT_EQ(got.size(), sent / line.size() * (line.size() - 2));
    EXPECT_TRUE(eventually([&] { return sender.outstanding("SEND", "NET") == 0; }));
}

TEST(Backpressure, ClientThatReadsNothingIsCutOffOnlyAfterTheStallTime) {
    NodeOptions options;
    options.readStallMs = 2000;
    TestNode node(options);
    AgwTestClient sleeper(node.port(), 4096);
    AgwTestClient sender(node.port());
    AgwTestClient other(node.port());
    ASSERT_TRUE(sleeper.joinNode("SLEEP", "NET"));
    ASSERT_TRUE(sender.joinNode("SEND", "NET"));
    ASSERT_TRUE(other.joinNode("OTHER", "NET"));

    // Far more than the node keeps for the sleeper and the socket buffers hold.
    auto start = std::chrono::steady_clock::now();
    std::thread flood([&] {
        Text line = "s SLEEP " + Text(4000, 'x') + "\r";
        for (size_t sent = 0; sent < 10 * 1024 * 1024; sent += line.size()) {
            if (!sender.send('D', "SEND", "NET", line)) return;
        }
    });
    std::chrono::steady_clock::duration gone{};
    EXPECT_TRUE(eventually(
        [&] {
            if (listed(other, "OTHER", "SLEEP")) return false;
            gone = std::chrono::steady_clock::now() - start;
            return true;
        },
        std::chrono::seconds(20)));
    EXPECT_GE(gone, std::chrono::milliseconds(2000));
    EXPECT_TRUE(sleeper.closedByPeer());

    // The sender was held back, never cut off: its lines to the sleeper now
    // come back as not connected, and it is still reached.
    AgwFrame f;
    EXPECT_TRUE(sender.expect(isData("*** SLEEP not connected\r"), f));
    flood.join();
    other.send('D', "OTHER", "NET", "s SEND fine\r");
    EXPECT_TRUE(sender.expect(isData("OTHER> fine\r"), f));
}

}  // namespace
