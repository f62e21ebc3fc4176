// The agw: driver against the real crnode: two stations set up their links
// to the node, through a relay node as well, and a line travels between
// them; the node goes away and comes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include "link/backends.h"
#include "link/tests/peers.h"

namespace {

// crnode on a free loopback port, started for one test.
class Node {
  public:
    Node() { start(0); }
    ~Node() { stop(); }
    int port() const { return port_; }
    // Starts it (again) on port, 0 for any.
    void start(int port) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            Text listen = "127.0.0.1:" + std::to_string(port);
            execl(CR_BIN_DIR "/crnode", "crnode", "--listen", listen.c_str(), "--node", "NET",
                  "--node", "PONTE", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        Text line = readBytes(out[0], 1, 5000);
        while (line.find('\n') == Text::npos) {
            Text more = readBytes(out[0], 1, 5000);
            if (more.empty()) break;
            line += more;
        }
        close(out[0]);
        size_t colon = line.rfind(':');
        port_ = colon == Text::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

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
    Node node;
    ASSERT_GT(node.port(), 0);
    auto station = makeAgwBackend("127.0.0.1", node.port());
    auto direction = makeAgwBackend("127.0.0.1", node.port());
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
    auto twin = makeAgwBackend("127.0.0.1", node.port());
    ASSERT_TRUE(twin->present());
    sendText(*twin,
             "\x1b"
             "i DIREZ\r");
    EXPECT_EQ(pollOther(*twin, "\r"), "CALLSIGN NOT REGISTERED\r");
    twin.reset();

    // The node restarts: both drivers notice and come back by themselves.
    int port = node.port();
    node.stop();
    EXPECT_NE(pollUntil(holds("*** TNC LOST\r")).find("LOST"), Text::npos);
    node.start(port);
    EXPECT_NE(pollUntil(holds("*** TNC RESTORED\r")).find("RESTORED"), Text::npos);
    setUpLink("IW1ABC", "", "NET");
    EXPECT_NE(pollUntil(holds("(1) CONNECTED to NET\r")).find("CONNECTED"), Text::npos);
    station->shutdown();
    useDriver(nullptr);
}

}  // namespace
