// crnode under misbehaving clients and load: garbage, clients vanishing,
// slow readers, pacing and many stations at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "node/tests/raw_agw_client.h"

namespace {

// Starts a fresh node in each test and plays its stations as AGW clients on the node's port, then
// checks that trouble caused by one client stays with that client. Stations are set up first,
// registered or joined to a node, and only then send frames; replies are read by callsign pair,
// sender first. Where no frame tells that the node has finished, the check is repeated with
// eventually.
const Text kNul(1, '\0');

// Encodes a frame without data and then overwrites the four length bytes at offset 28, so the
// header promises `length` bytes that do not follow.
Text header(char kind, uint32_t length) {
    AgwFrame f;
    f.kind = kind;
    Text h = encodeAgwFrame(f);
    Text len = agwUint32(length);
    h.replace(28, 4, len);
    return h;
}

TEST(Dependability, GarbageCutsOffThatClientAlone) {
    TestNode node;
    AgwTestClient a(node.port());
    AgwTestClient b(node.port());
    ASSERT_TRUE(a.joinNode("AAA", "NET"));
    ASSERT_TRUE(b.joinNode("BBB", "NET"));
    // The third entry is a single byte over the limit, and the last has length 0 so that only its
    // kind can get it refused.
    const Text garbage[] = {
        Text("GET / HTTP/1.1\r\nHost: x\r\n\r\n"),              // no AGW frame at all
        header('D', 0xFFFFFFFF),                                // absurd data length
        header('D', kAgwMaxDataLength + 1), header('\x01', 0),  // kind that is no letter
    };
    for (const Text& g : garbage) {
        AgwTestClient bad(node.port());
        ASSERT_TRUE(bad.joinNode("BAD", "NET"));
        // The filler completes a header: the HTTP text is 27 bytes, short of the 36 of an AGW
        // header, and alone could leave the node waiting for more.
        ASSERT_TRUE(bad.sendRaw(g + Text(64, 'z')));
        EXPECT_TRUE(bad.closedByPeer());
        // The others go on; the bad client's callsign and session are gone.
        a.send('D', "AAA", "NET", "s BBB still here\r");
        EXPECT_EQ(b.data("NET", "BBB"), "AAA> still here\r");
        // The socket may close before the session is gone, so this is tried again. The next round
        // needs BAD free to join.
        EXPECT_TRUE(eventually([&] {
            a.send('D', "AAA", "NET", "s BAD x\r");
            return a.data("NET", "AAA") == "*** BAD not connected\r";
        }));
    }
}

TEST(Dependability, ClientVanishingMidFrameFreesItsCallAndEndsItsLinks) {
    TestNode node;
    AgwTestClient b(node.port());
    AgwTestClient c(node.port());
    ASSERT_TRUE(b.registerCall("BBB"));
    ASSERT_TRUE(c.joinNode("CCC", "NET"));
    {
        AgwTestClient a(node.port());
        ASSERT_TRUE(a.joinNode("AAA", "NET"));
        ASSERT_TRUE(a.connectTo("AAA", "BBB"));
        AgwFrame f;
        ASSERT_TRUE(b.expect('C', "AAA", "BBB", f));
        AgwFrame half;
        half.kind = 'D';
        half.callFrom = "AAA";
        half.callTo = "BBB";
        half.data = "never finished";
        Text bytes = encodeAgwFrame(half);
        // 40 bytes are the header's 36 and the first 4 of 14 data bytes, so the frame is cut
        // inside its data.
        ASSERT_TRUE(a.sendRaw(bytes.substr(0, 40)));
    }
    AgwFrame f;
    // Waiting for this 'd' first means the node has noticed the closed socket before anyone asks
    // about AAA.
    ASSERT_TRUE(b.expect('d', "AAA", "BBB", f));
    EXPECT_EQ(f.data, "*** DISCONNECTED From Station AAA\r" + kNul);
    c.send('D', "CCC", "NET", "s AAA hello\r");
    EXPECT_EQ(c.data("NET", "CCC"), "*** AAA not connected\r");
    AgwTestClient again(node.port());
    EXPECT_TRUE(again.registerCall("AAA"));
}

TEST(Dependability, PacingHoldsFramesBackAndYReportsThem) {
    NodeOptions o;
    o.baud = 1200;  // 120 characters a second
    TestNode node(o);
    AgwTestClient a(node.port());
    AgwTestClient b(node.port());
    ASSERT_TRUE(a.registerCall("AAA"));
    ASSERT_TRUE(b.registerCall("BBB"));
    ASSERT_TRUE(a.connectTo("AAA", "BBB"));
    Text piece(30, 'p');  // 250 ms each
    for (char n : {'1', '2', '3', '4'}) a.send('D', "AAA", "BBB", piece + n);
    uint32_t waiting = a.outstanding("AAA", "BBB");
    // Four pieces of 31 characters take about a second at 120 a second, so a prompt answer finds
    // at least two waiting.
    EXPECT_GE(waiting, 2u);
    EXPECT_LE(waiting, 4u);
    a.send('y');
    AgwFrame f;
    ASSERT_TRUE(a.expect([](const AgwFrame& r) { return r.kind == 'y'; }, f));
    EXPECT_GE(agwReadUint32(f.data, 0), 1u);
    EXPECT_EQ(b.outstanding("BBB", "AAA"), 0u);
    for (char n : {'1', '2', '3', '4'}) EXPECT_EQ(b.data("AAA", "BBB"), piece + n);
    EXPECT_EQ(a.outstanding("AAA", "BBB"), 0u);
}

TEST(Dependability, ManyStationsAtOnce) {
    TestNode node;
    constexpr int kStations = 300;
    std::vector<std::unique_ptr<AgwTestClient>> s;
    for (int i = 0; i < kStations; ++i) {
        s.push_back(std::make_unique<AgwTestClient>(node.port()));
        ASSERT_TRUE(s.back()->joinNode("S" + std::to_string(i), "NET")) << i;
    }
    for (int i = 0; i < kStations; ++i) {
        // The stations form a ring, with S299 sending to S0. All have joined by now, as a line to
        // a missing station would come back.
        int to = (i + 1) % kStations;
        s[i]->send('D', "S" + std::to_string(i), "NET",
                   "s S" + std::to_string(to) + " from " + std::to_string(i) + "\r");
    }
    for (int i = 0; i < kStations; ++i) {
        int from = (i + kStations - 1) % kStations;
        Text me = "S" + std::to_string(i);
        EXPECT_EQ(s[i]->data("NET", me),
                  "S" + std::to_string(from) + "> from " + std::to_string(from) + "\r");
    }
}

}  // namespace
