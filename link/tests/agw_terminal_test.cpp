// The terminal mode of the agw: driver on its own, with the time in the
// test's hand: time-outs of connects, disconnects and 'Y' answers, callsigns,
// and a late answer to a connect given up on.
#include "link/agw_terminal.h"

#include <gtest/gtest.h>

#include "console/control_codes.h"

namespace {

class AgwTerminalTest : public ::testing::Test {
  protected:
    Text wire;
    ReceiveBuffer received;
    AgwTerminal terminal{wire, received};
    int64_t now = 1000;

    void type(const Text& text) {
        for (char ch : text) terminal.take(static_cast<uint8_t>(ch), now);
    }
    // The frames sent since the last call, as "kind from>to".
    std::vector<Text> sent() {
        AgwDecoder d;
        d.feed(wire.data(), wire.size());
        wire.clear();
        std::vector<Text> out;
        AgwFrame f;
        while (d.next(f) == AgwDecoder::Result::frame) {
            out.push_back(Text(1, f.kind) + " " + f.callFrom + ">" + f.callTo);
        }
        return out;
    }
    Text printed() {
        Text t;
        while (!received.empty()) t.push_back(static_cast<char>(received.take()));
        return t;
    }
    void answer(char kind, const Text& from, const Text& to, const Text& data = "") {
        AgwFrame f;
        f.kind = kind;
        f.callFrom = from;
        f.callTo = to;
        f.data = data;
        terminal.frame(f, now);
    }
    void passTime(int64_t ms) {
        now += ms;
        terminal.tick(now);
    }
};

TEST(Ax25Callsign, Table) {
    struct Case {
        Text text;
        bool ok;
        Text normalized;
    } cases[] = {
        {"iw1abc", true, "IW1ABC"},
        {"NET", true, "NET"},
        {"A-15", true, "A-15"},
        {"a-0", true, "A"},
        {"A-00", true, "A"},
        {"A-16", false, ""},
        {"", false, ""},
        {"-1", false, ""},
        {"ABCDEFG", false, ""},
        {"A-", false, ""},
        {"A-1-2", false, ""},
        {"A B", false, ""},
        {"A_B", false, ""},
        {"\x85"
         "B",
         false, ""},
        {"A-123", false, ""},
    };
    for (const Case& c : cases) {
        Text n = "unchanged";
        EXPECT_EQ(ax25Callsign(c.text, n), c.ok) << c.text;
        EXPECT_EQ(n, c.ok ? c.normalized : "unchanged") << c.text;
    }
}

TEST_F(AgwTerminalTest, ConnectTimesOutAndALateSuccessIsTakenDown) {
    type(Text{kEsc} + "i IW1ABC\r" + kEsc + "C NET\r" + "early\r");
    EXPECT_EQ(sent(), (std::vector<Text>{"X IW1ABC>", "C IW1ABC>NET"}));
    EXPECT_FALSE(terminal.ready(now));
    EXPECT_EQ(terminal.deadline(), now + AgwTerminal::kConnectTimeoutMs);
    passTime(AgwTerminal::kConnectTimeoutMs);
    // The line handed over during the connect never went out.
    EXPECT_EQ(printed(), "(1) LINK FAILURE with NET\rCHANNEL NOT CONNECTED\r");
    EXPECT_EQ(sent(), (std::vector<Text>{"d IW1ABC>NET"}));
    EXPECT_TRUE(terminal.ready(now));
    EXPECT_EQ(terminal.deadline(), -1);
    answer('C', "NET", "IW1ABC");  // the TNC got through after all
    EXPECT_EQ(sent(), (std::vector<Text>{"d IW1ABC>NET"}));
    EXPECT_EQ(printed(), "");
    answer('C', "NET", "IW1ABC");  // a later call from there is a new incoming link
    EXPECT_EQ(printed(), "(1) CONNECTED to NET\r");
}

TEST_F(AgwTerminalTest, HeldLinesGoOutOnceTheLinkIsUp) {
    type(Text{kEsc} + "i IW1ABC\r" + kEsc + "C PONTE\r" + "C NET\r");
    sent();
    answer('C', "PONTE", "IW1ABC");
    EXPECT_EQ(printed(), "(1) CONNECTED to PONTE\r");
    EXPECT_EQ(sent(), (std::vector<Text>{"D IW1ABC>PONTE"}));
    EXPECT_TRUE(terminal.ready(now));
}

TEST_F(AgwTerminalTest, ALinkThatComesUpEndsOrIsResetMarksABoundary) {
    type(Text{kEsc} + "i IW1ABC\r" + kEsc + "C NET\r");
    EXPECT_EQ(received.marked(), 0);
    answer('C', "NET", "IW1ABC");
    EXPECT_EQ(received.marked(), 1);
    answer('D', "NET", "IW1ABC", "half a li");
    answer('C', "NET", "IW1ABC");  // the link was reset under way
    answer('D', "NET", "IW1ABC", "ne\r");
    EXPECT_EQ(received.marked(), 2);
    answer('d', "NET", "IW1ABC");
    EXPECT_EQ(received.marked(), 3);
    EXPECT_EQ(printed(), "(1) CONNECTED to NET\rhalf a line\r(1) DISCONNECTED fm NET\r");
    EXPECT_EQ(received.boundaries(), 3);
}

TEST_F(AgwTerminalTest, BackspaceTakesBackWhatIsNotSentYet) {
    type(Text{kEsc} + "i IW1ABC\r" + kEsc + "C NET\r");
    answer('C', "NET", "IW1ABC");
    sent();
    // A line erased back to nothing, then a sheet line: one frame, the sheet's.
    type("ciao\b\b\b\b\bs DIREZ @A\r");
    AgwDecoder d;
    d.feed(wire.data(), wire.size());
    AgwFrame f;
    ASSERT_EQ(d.next(f), AgwDecoder::Result::frame);
    EXPECT_EQ(f.data, "s DIREZ @A\r");
    EXPECT_NE(d.next(f), AgwDecoder::Result::frame);
    wire.clear();
    // A command erased back to its ESC is no command: the text after it is data.
    type(Text{kEsc} + "d\b\bok\r");
    EXPECT_EQ(sent(), (std::vector<Text>{"D IW1ABC>NET"}));
    EXPECT_TRUE(terminal.linkUp());
}

TEST_F(AgwTerminalTest, DisconnectCommand) {
    type(Text{kEsc} + "i IW1ABC\r" + kEsc + "C NET\r");
    answer('C', "NET", "IW1ABC");
    printed();
    sent();
    type(Text{kEsc} + "d\r");
    EXPECT_EQ(sent(), (std::vector<Text>{"d IW1ABC>NET"}));
    EXPECT_FALSE(terminal.ready(now));  // until the link is down
    answer('d', "NET", "IW1ABC", "*** DISCONNECTED From Station NET\r");
    EXPECT_EQ(printed(), "(1) DISCONNECTED fm NET\r");
    EXPECT_TRUE(terminal.ready(now));
    // A TNC that never answers the disconnect does not keep the channel.
    type(Text{kEsc} + "C NET\r");
    answer('C', "NET", "IW1ABC");
    type(Text{kEsc} + "D\r");
    printed();
    passTime(AgwTerminal::kDisconnectTimeoutMs);
    EXPECT_EQ(printed(), "(1) DISCONNECTED fm NET\r");
    EXPECT_TRUE(terminal.ready(now));
}

TEST_F(AgwTerminalTest, ReadyAsksAndNeverWaitsForEver) {
    type(Text{kEsc} + "i IW1ABC\r" + kEsc + "C NET\r");
    answer('C', "NET", "IW1ABC");
    sent();
    for (uint32_t i = 0; i < AgwTerminal::kReadyLimit; ++i) type("x\r");
    EXPECT_EQ(sent().size(), AgwTerminal::kReadyLimit);
    EXPECT_FALSE(terminal.ready(now));
    EXPECT_EQ(sent(), (std::vector<Text>{"Y IW1ABC>NET"}));
    answer('Y', "NET", "IW1ABC", Text("\0\0\0\0", 4));  // the wrong way round: not the answer
    EXPECT_FALSE(terminal.ready(now));
    answer('Y', "IW1ABC", "NET", Text("\x05\0\0\0", 4));
    EXPECT_FALSE(terminal.ready(now));
    EXPECT_EQ(sent(), std::vector<Text>{});  // asks again only after a pause
    passTime(AgwTerminal::kQueryPauseMs);
    EXPECT_EQ(sent(), (std::vector<Text>{"Y IW1ABC>NET"}));
    passTime(AgwTerminal::kAnswerTimeoutMs);  // no answer comes
    EXPECT_TRUE(terminal.ready(now));
}

// After an answer that shows room, the next time the count of frames sent
// reaches the limit the terminal asks at once: an operator's lines never wait
// out the pause meant for a link that is really full.
TEST_F(AgwTerminalTest, AsksAgainAtOnceAfterAnAnswerWithRoom) {
    type(Text{kEsc} + "i IW1ABC\r" + kEsc + "C NET\r");
    answer('C', "NET", "IW1ABC");
    sent();
    for (int round = 0; round < 3; ++round) {
        for (uint32_t i = 0; i < AgwTerminal::kReadyLimit; ++i) type("x\r");
        sent();
        EXPECT_FALSE(terminal.ready(now));
        EXPECT_EQ(sent(), (std::vector<Text>{"Y IW1ABC>NET"})) << round;
        answer('Y', "IW1ABC", "NET", Text("\0\0\0\0", 4));
        EXPECT_TRUE(terminal.ready(now)) << round;
        passTime(1);
    }
}

TEST_F(AgwTerminalTest, CallsignCommands) {
    type(Text{kEsc} + "i IW1ABC\r");
    answer('X', "IW1ABC", "", Text(1, '\0'));  // the TNC refuses it
    EXPECT_EQ(printed(), "CALLSIGN NOT REGISTERED\r");
    type(Text{kEsc} + "I ik2xyz-3\r" + kEsc + "i IK2XYZ-3\r" + kEsc + "i bad call\r");
    EXPECT_EQ(sent(), (std::vector<Text>{"X IW1ABC>", "x IW1ABC>", "X IK2XYZ-3>"}));
    EXPECT_EQ(printed(), "INVALID CALLSIGN\r");
    type(Text{kEsc} + "conn NET\r" + kEsc + "\r" + kEsc + "s 2\r" + kEsc + "C NET\r");
    EXPECT_EQ(sent(), (std::vector<Text>{"C IK2XYZ-3>NET"}));
    answer('d', "NET", "IK2XYZ-3", "*** DISCONNECTED RETRYOUT With NET\r");
    EXPECT_EQ(printed(), "(2) LINK FAILURE with NET\r");
}

TEST_F(AgwTerminalTest, WithoutTheTnc) {
    type(Text{kEsc} + "i IW1ABC\r");
    sent();
    terminal.tncLost();
    type(Text{kEsc} + "i IW1XYZ\r" + kEsc + "C NET\r" + "text\r");
    EXPECT_EQ(sent(), std::vector<Text>{});
    EXPECT_EQ(printed(), "(1) LINK FAILURE with NET\rCHANNEL NOT CONNECTED\r");
    EXPECT_TRUE(terminal.ready(now));
    terminal.tncRestored();
    EXPECT_EQ(sent(), (std::vector<Text>{"X IW1XYZ>"}));
}

}  // namespace
