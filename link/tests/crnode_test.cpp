// The agw: driver against the real crnode: two stations set up their links
// to the node, through a relay node as well, and a line travels between
// them; the node goes away and comes back.
#include <gtest/gtest.h>

#include <memory>

#include "link/backends.h"
#include "link/tests/peers.h"
#include "tests/support/crnode_process.h"

namespace {

// crnode with the nodes NET and PONTE on a loopback port, for one test.
std::unique_ptr<CrnodeProcess> startNode(int port = 0) {
    return std::make_unique<CrnodeProcess>(
        CR_BIN_DIR "/crnode", std::vector<std::string>{"--node", "NET", "--node", "PONTE"}, port);
}

// The second station's driver, used directly rather than through the
// program-wide driver operations.
void sendText(DriverBackend& b, const Text& text) {
    int64_t until = monotonicMilliseconds() + 5000;
    while (!b.ready() && monotonicMilliseconds() < until) {
        b.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (char ch : text) b.sendCharacter(static_cast<uint8_t>(ch));
    b.service();
}

Text pollOther(DriverBackend& b, const Text& want) {
    Text got;
    int64_t until = monotonicMilliseconds() + 5000;
    while (got.find(want) == Text::npos && monotonicMilliseconds() < until) {
        b.service();
        while (b.status()) got.push_back(static_cast<char>(b.getCharacter()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}

TEST(Crnode, StationsMeetThroughTheNode) {
    auto node = startNode();
    ASSERT_TRUE(node->ok());
    auto station = makeAgwBackend("127.0.0.1", node->port());
    auto direction = makeAgwBackend("127.0.0.1", node->port());
    ASSERT_TRUE(station->present());
    ASSERT_TRUE(direction->present());
    useDriver(station.get());

    sendText(*direction,
             "\x1b"
             "i DIREZ\r");
    sendText(*direction,
             "\x1b"
             "C NET\r");
    EXPECT_EQ(pollOther(*direction, "\r").rfind("(1) CONNECTED to NET\r", 0), 0u);
    setUpLink("IW1ABC", "PONTE", "NET");  // through the relay node
    EXPECT_NE(pollUntil(holds("(1) CONNECTED to PONTE\r")).find("CONNECTED"), Text::npos);

    Text line = "s DIREZ @A[ 3[ 12[101[10.25.3[[[[[[[[\r";
    driverSend(line);
    EXPECT_NE(pollOther(*direction, "IW1ABC> @A").find("IW1ABC> @A[ 3[ 12[101[10.25.3[[[[[[[[\r"),
              Text::npos);
    sendText(*direction, "s IW1ABC RICEVUTO FOGLIO N.  12\r");
    EXPECT_NE(pollUntil(holds("DIREZ> RICEVUTO FOGLIO N.  12\r")).find("RICEVUTO"), Text::npos);

    // A callsign already taken is refused by the node.
    auto twin = makeAgwBackend("127.0.0.1", node->port());
    ASSERT_TRUE(twin->present());
    sendText(*twin,
             "\x1b"
             "i DIREZ\r");
    EXPECT_EQ(pollOther(*twin, "\r"), "CALLSIGN NOT REGISTERED\r");
    twin.reset();

    // The node restarts: both drivers notice and come back by themselves.
    int port = node->port();
    node.reset();
    EXPECT_NE(pollUntil(holds("*** TNC LOST\r")).find("LOST"), Text::npos);
    node = startNode(port);
    EXPECT_NE(pollUntil(holds("*** TNC RESTORED\r")).find("RESTORED"), Text::npos);
    setUpLink("IW1ABC", "", "NET");
    EXPECT_NE(pollUntil(holds("(1) CONNECTED to NET\r")).find("CONNECTED"), Text::npos);
    station->shutdown();
    useDriver(nullptr);
}

}  // namespace
