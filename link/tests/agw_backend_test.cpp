// The agw: driver against an AGW TNC written for the test: presence, the
// link set-up, text both ways byte for byte, the TNC's texts, ready through
// 'Y', a flood, loss and recovery of the TNC, and the end of the program.
#include <gtest/gtest.h>

#include "console/control_codes.h"
#include "link/backends.h"
#include "link/receive_buffer.h"
#include "link/tests/peers.h"

namespace {

const Text kBytes = Text("a\rb\nc") + Text(1, '\0') + "\xff\x1b" + "z";

class AgwBackendTest : public ::testing::Test {
  protected:
    AgwTestPeer peer;
    std::unique_ptr<DriverBackend> backend;
    void SetUp() override {
        backend = makeAgwBackend("127.0.0.1", peer.port());
        useDriver(backend.get());
        ASSERT_EQ(driverPresent(), 1);
    }
    void TearDown() override {
        useDriver(nullptr);
        backend.reset();
    }
    // The set-up with no relay, up to the link being up.
    void linkUp(const Text& node = "NET") {
        setUpLink("iw1abc", "", node);
        ASSERT_NE(pollUntil(holds("(1) CONNECTED to " + node + "\r")), "");
    }
};

TEST(AgwPresence, AbsentTnc) {
    AgwTestPeer silent;
    silent.answerVersion = false;
    TcpListener garbage;
    std::thread garbler([&] {
        int fd = garbage.accept(3000);
        if (fd < 0) return;
        writeAll(fd, Text(40, 'G') + Text(4000, '\xff'));  // no frame: a bad kind
        readBytes(fd, 1000, 500);
        close(fd);
    });
    struct Case {
        const char* what;
        int port;
    } cases[] = {{"closed port", closedPort()},
                 {"never answers R", silent.port()},
                 {"sends garbage", garbage.port()}};
    for (const Case& c : cases) {
        auto b = makeAgwBackend("127.0.0.1", c.port);
        EXPECT_FALSE(b->present()) << c.what;
    }
    garbler.join();
    EXPECT_FALSE(makeAgwBackend("no.such.host.invalid", 8000)->present());
}

TEST_F(AgwBackendTest, SetUpRegistersAndConnects) {
    linkUp();
    auto x = peer.frames('X');
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(x[0].callFrom, "IW1ABC");  // upper case in every frame
    auto c = peer.frames('C');
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].callFrom, "IW1ABC");
    EXPECT_EQ(c[0].callTo, "NET");
    EXPECT_TRUE(peer.frames('D').empty());  // "s 1", "d" and "i" are no text
}

TEST_F(AgwBackendTest, RelayLineWaitsForTheLink) {
    // PONTE answers only after a while: the line for it must wait, not be refused.
    setUpLink("IW1ABC", "PONTE", "NET");
    Text got = pollUntil(holds("CONNECTED"));
    EXPECT_EQ(got, "(1) CONNECTED to PONTE\r");
    ASSERT_TRUE(peer.waitFor('D'));
    EXPECT_EQ(peer.data(), "C NET\r");
    EXPECT_EQ(peer.frames('C').size(), 1u);
    EXPECT_EQ(peer.frames('D')[0].callTo, "PONTE");
}

TEST_F(AgwBackendTest, TextBothWaysByteForByte) {
    linkUp();
    Text every;
    for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
    peer.send(agwFrame('D', "NET", "IW1ABC", kBytes + every));
    EXPECT_EQ(pollUntil(holds(every)), kBytes + every);
    // One frame per CR-ended line or per 256 characters; ESC starts a command.
    Text line = Text("x\n") + Text(1, '\0') + "\xff\r";
    driverSend(line);
    driverSend(Text(300, 'q') + "\r");
    ASSERT_TRUE(peer.waitFor('D', 3));
    auto d = peer.frames('D');
    EXPECT_EQ(d[0].data, line);
    EXPECT_EQ(d[1].data, Text(256, 'q'));
    EXPECT_EQ(d[2].data, Text(44, 'q') + "\r");
    EXPECT_EQ(d[0].pid, 0xF0);
}

TEST_F(AgwBackendTest, TncTexts) {
    peer.setConnect("BUSYST", "busy");
    peer.setConnect("NOBODY", "retry");
    struct Case {
        Text send, printed;
        size_t connects;  // C frames sent so far
    } cases[] = {
        {"ciao\r", "CHANNEL NOT CONNECTED\r", 0},
        {Text{kEsc} + "C NOBODY\r", "(1) LINK FAILURE with NOBODY\r", 1},
        {Text{kEsc} + "c busyst\r", "(1) BUSY fm BUSYST\r", 2},
        {Text{kEsc} + "C \r", "INVALID CALLSIGN\r", 2},
        {Text{kEsc} + "C TOOLONG\r", "INVALID CALLSIGN\r", 2},
        {Text{kEsc} + "C AB_C\r", "INVALID CALLSIGN\r", 2},
        {Text{kEsc} + "C AB-16\r", "INVALID CALLSIGN\r", 2},
        {Text{kEsc} + "C NET VIA X\r", "INVALID CALLSIGN\r", 2},
        {Text{kEsc} + "i \x85"
                      "B\r",
         "INVALID CALLSIGN\r", 2},
        {Text{kEsc} + "C NET-0\r", "(1) CONNECTED to NET\r", 3},
        {Text{kEsc} + "C NET\r", "CHANNEL ALREADY CONNECTED\r", 3},
    };
    driverSend(Text{kEsc} + "i IW1ABC-7\r");
    for (const Case& c : cases) {
        driverSend(c.send);
        EXPECT_EQ(pollUntil(holds("\r")), c.printed) << c.send;
        EXPECT_EQ(peer.frames('C').size(), c.connects) << c.send;
    }
    // The own callsign did not change with the invalid one.
    EXPECT_EQ(peer.frames('X').size(), 1u);
    EXPECT_EQ(peer.frames('C').back().callFrom, "IW1ABC-7");
    EXPECT_TRUE(peer.frames('D').empty());
    // The far end ends the link.
    peer.send(agwFrame('d', "NET", "IW1ABC-7", Text("*** DISCONNECTED From Station NET\r\0", 36)));
    EXPECT_EQ(pollUntil(holds("\r")), "(1) DISCONNECTED fm NET\r");
    driverSend("late\r");
    EXPECT_EQ(pollUntil(holds("\r")), "CHANNEL NOT CONNECTED\r");
    EXPECT_TRUE(peer.frames('D').empty());
}

TEST_F(AgwBackendTest, IncomingConnectAndSecondCaller) {
    driverSend(Text{kEsc} + "i IW1ABC\r");
    ASSERT_TRUE(peer.waitFor('X'));
    peer.send(agwFrame('C', "IK2XYZ", "OTHER", Text("*** CONNECTED To Station IK2XYZ\r\0", 34)));
    peer.send(agwFrame('C', "IK2XYZ", "IW1ABC", Text("*** CONNECTED To Station IK2XYZ\r\0", 34)));
    EXPECT_EQ(pollUntil(holds("\r")), "(1) CONNECTED to IK2XYZ\r");
    peer.send(agwFrame('C', "IK3OTH", "IW1ABC", Text("*** CONNECTED To Station IK3OTH\r\0", 34)));
    pollUntil([&](const Text&) { return !peer.frames('d').empty(); });
    ASSERT_EQ(peer.frames('d').size(), 1u);
    EXPECT_EQ(peer.frames('d')[0].callTo, "IK3OTH");  // turned away, nothing printed
    driverSend("hi\r");
    ASSERT_TRUE(peer.waitFor('D'));
    EXPECT_EQ(peer.frames('D')[0].callTo, "IK2XYZ");
    EXPECT_EQ(driverPoll(), "");
}

TEST_F(AgwBackendTest, ReadyFollowsOutstandingFrames) {
    linkUp();
    peer.outstanding = 9;
    for (int i = 0; i < 4; ++i) driverSend("line\r");  // below the limit: no question
    EXPECT_TRUE(peer.frames('Y').empty());
    std::thread clears([&] {
        peer.waitFor('Y', 2);
        peer.outstanding = 0;
    });
    driverSend("fifth\r");  // waits until the TNC has sent what it holds
    clears.join();
    EXPECT_GE(peer.frames('Y').size(), 2u);
    ASSERT_TRUE(peer.waitFor('D', 5));
    EXPECT_EQ(peer.frames('D')[4].data, "fifth\r");
    EXPECT_EQ(peer.frames('Y')[0].callFrom, "IW1ABC");
    EXPECT_EQ(peer.frames('Y')[0].callTo, "NET");
}

TEST_F(AgwBackendTest, FloodIsTakenInBoundedPolls) {
    linkUp();
    Text flood;
    for (int i = 0; i < 20; ++i) {
        Text chunk(60000, static_cast<char>('a' + i));
        flood += chunk;
        peer.send(agwFrame('D', "NET", "IW1ABC", chunk));
    }
    Text got;
    int64_t until = monotonicMilliseconds() + 10000;
    while (got.size() < flood.size() && monotonicMilliseconds() < until) {
        Text part = driverPoll();
        EXPECT_LE(part.size(), kReceiveCapacity);
        got += part;
    }
    EXPECT_TRUE(got == flood);
}

TEST_F(AgwBackendTest, LossAndRecovery) {
    linkUp();
    peer.dropClient();
    EXPECT_EQ(pollUntil(holds("LOST")), "*** TNC LOST\r");
    // While the TNC is away nothing waits for ever and no text is taken for sent.
    driverSend("x\r");
    driverSend(Text{kEsc} + "C NET\r");
    Text got = pollUntil(holds("RESTORED"));
    EXPECT_EQ(got, "CHANNEL NOT CONNECTED\r(1) LINK FAILURE with NET\r*** TNC RESTORED\r");
    // The own callsign is registered again on the new connection.
    ASSERT_TRUE(peer.waitFor('X', 2));
    EXPECT_EQ(peer.frames('X')[1].callFrom, "IW1ABC");
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_EQ(peer.frames('D').size(), 0u);
    // Garbage, or a frame with an absurd length, is a lost TNC too.
    Text absurd = encodeAgwFrame(agwFrame('D', "NET", "IW1ABC"));
    absurd[31] = '\x7f';
    peer.sendRaw(absurd);
    EXPECT_EQ(pollUntil(holds("RESTORED")), "*** TNC LOST\r*** TNC RESTORED\r");
}

TEST_F(AgwBackendTest, ShutdownDrainsThenDisconnects) {
    linkUp();
    peer.outstanding = 3;
    driverSend("bye\r");
    std::thread clears([&] {
        peer.waitFor('Y', 2);
        peer.outstanding = 0;
    });
    backend->shutdown();
    clears.join();
    ASSERT_TRUE(peer.waitFor('d'));
    auto all = peer.frames();
    EXPECT_EQ(all.back().kind, 'd');
    EXPECT_EQ(all.back().callTo, "NET");
    EXPECT_EQ(peer.frames('Y').back().kind, 'Y');
    EXPECT_EQ(peer.data(), "bye\r");
}

}  // namespace
