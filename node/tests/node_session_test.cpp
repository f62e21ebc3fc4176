// Node sessions: addressed lines, the relay hop, connecting through, U and B.
#include <gtest/gtest.h>

#include "node/tests/raw_agw_client.h"

namespace {

// Drives node sessions by their text: data sent to a node is gathered into lines ending in CR, and
// a line is taken as a command, passed to another station with the sender's callsign in front, or
// answered with a line of the node's own. Once a session is connected through to a station, its
// bytes pass unread until that link ends, and then commands work again. Replies are read in the
// order they come, so an unexpected extra line fails the next check.
const Text kNul(1, '\0');

// One crnode answering to two node callsigns, which moving from node to node needs; the default is
// NET alone.
NodeOptions twoNodes() {
    NodeOptions o;
    o.nodes = {"NET", "PONTE"};
    return o;
}

TEST(NodeSession, GreetsNamingTheNode) {
    TestNode node(twoNodes());
    AgwTestClient a(node.port());
    // Registers and connects in two steps instead of using joinNode, so that the greeting is left
    // for the test to read.
    ASSERT_TRUE(a.registerCall("AAA"));
    ASSERT_TRUE(a.connectTo("AAA", "PONTE"));
    Text greeting = a.data("PONTE", "AAA");
    EXPECT_NE(greeting.find("PONTE"), Text::npos);
    EXPECT_EQ(greeting.back(), '\r');
}

TEST(NodeSession, AddressedLineArrivesByteExactWithTheRegisteredOrigin) {
    TestNode node;
    AgwTestClient a(node.port());
    AgwTestClient b(node.port());
    ASSERT_TRUE(a.joinNode("I1ABC-1", "NET"));
    ASSERT_TRUE(b.joinNode("DIR", "NET"));
    // The explicit length carries the text past its NUL. Control and high bytes must arrive
    // unchanged, and the "X>" inside stays plain text: the origin is what the node puts in front.
    Text text("@A[ 3[ 12[101[10.25.3[[[[[[[[ \x01\x1b\xb0\xff\0 X> forged", 44);
    struct Case {
        Text line;       // what the station sends, in one or more frames
        Text delivered;  // what DIR gets
    } cases[] = {
        {"s DIR " + text + "\r", "I1ABC-1> " + text + "\r"},
        {"S dir lower case command and call\r", "I1ABC-1> lower case command and call\r"},
        {"s DIR   two blanks kept\r", "I1ABC-1>   two blanks kept\r"},
        {"s DIR \r", "I1ABC-1> \r"},
    };
    // Just one blank after the call is a separator. With three, the receiver sees the blank of the
    // "> " prefix and then two of the text; an empty text is delivered too.
    for (const Case& c : cases) {
        a.send('D', "I1ABC-1", "NET", c.line);
        EXPECT_EQ(b.data("NET", "DIR"), c.delivered);
    }
    // A line split over frames, two lines in one frame, LF after CR.
    a.send('D', "I1ABC-1", "NET", "s DIR spl");
    // "spl" is held until its CR comes. The LF has to be dropped, or the next line would begin
    // with it and not be read as an "s" command.
    a.send('D', "I1ABC-1", "NET", "it\r\ns DIR second\r");
    EXPECT_EQ(b.data("NET", "DIR"), "I1ABC-1> split\r");
    EXPECT_EQ(b.data("NET", "DIR"), "I1ABC-1> second\r");
    // And back.
    b.send('D', "DIR", "NET", "s I1ABC-1  RICEVUTO FOGLIO N.  12\r");
    EXPECT_EQ(a.data("NET", "I1ABC-1"), "DIR>  RICEVUTO FOGLIO N.  12\r");
}

TEST(NodeSession, AddressedLineToACallNotConnectedComesBack) {
    TestNode node;
    AgwTestClient a(node.port());
    AgwTestClient b(node.port());
    ASSERT_TRUE(a.joinNode("AAA", "NET"));
    ASSERT_TRUE(b.registerCall("BBB"));  // registered, but not at a node
    // The call comes back as typed, so "nobody" stays in lower case, and a name that is no valid
    // callsign gets the same answer.
    for (const char* call : {"BBB", "nobody", "X<&>"}) {
        a.send('D', "AAA", "NET", "s " + Text(call) + " hello\r");
        EXPECT_EQ(a.data("NET", "AAA"), "*** " + Text(call) + " not connected\r");
    }
}

TEST(NodeSession, OtherLinesGetOneLineHelpAndEmptyLinesNothing) {
    TestNode node;
    AgwTestClient a(node.port());
    ASSERT_TRUE(a.joinNode("AAA", "NET"));
    for (const char* line : {"hello", "s", "C", "send AAA x", "\x1b[2J"}) {
        // The CR in front makes an empty line; an answer to it would be read in place of the help.
        a.send('D', "AAA", "NET", Text("\r") + line + "\r");
        Text help = a.data("NET", "AAA");
        EXPECT_EQ(help.rfind("*** Commands: ", 0), 0u) << line;
        // The first CR being the last character proves that the help is a single line.
        EXPECT_EQ(help.find('\r'), help.size() - 1) << line;
    }
    // The overlong line is dropped up to its CR and answered once, and the line behind it in the
    // same frame works as usual.
    a.send('D', "AAA", "NET", Text(kMaxSessionLine + 10, 'x') + "\rs AAA after\r");
    EXPECT_EQ(a.data("NET", "AAA"), "*** Line too long, not taken\r");
    EXPECT_EQ(a.data("NET", "AAA"), "AAA> after\r");
}

TEST(NodeSession, RelayPassesTheStationOnKeepingItsOrigin) {
    TestNode node(twoNodes());
    AgwTestClient control(node.port());
    AgwTestClient direction(node.port());
    ASSERT_TRUE(control.joinNode("CTRL", "PONTE"));
    ASSERT_TRUE(direction.joinNode("DIR", "NET"));
    control.send('D', "CTRL", "PONTE", "C NET\r");
    Text moved = control.data("PONTE", "CTRL");
    EXPECT_EQ(moved.rfind("*** CONNECTED to NET\r", 0), 0u) << moved;
    // The frames still go to PONTE, the node this client connected to, although its commands now
    // act at NET.
    control.send('D', "CTRL", "PONTE", "s DIR @P[ 1[ 1[7[[[[[[[[[\r");
    EXPECT_EQ(direction.data("NET", "DIR"), "CTRL> @P[ 1[ 1[7[[[[[[[[[\r");
    direction.send('D', "DIR", "NET", "s CTRL  RICEVUTO FOGLIO N.  1\r");
    EXPECT_EQ(control.data("PONTE", "CTRL"), "DIR>  RICEVUTO FOGLIO N.  1\r");

    control.send('D', "CTRL", "PONTE", "U\r");
    Text list = control.data("PONTE", "CTRL");
    // The CR in front ties the match to the start of a line in the list.
    EXPECT_NE(list.find("\rCTRL at NET via PONTE\r"), Text::npos) << list;
    EXPECT_NE(list.find("\rDIR at NET\r"), Text::npos) << list;
}

TEST(NodeSession, ConnectThroughToAStation) {
    TestNode node;
    AgwTestClient a(node.port());
    AgwTestClient b(node.port());
    ASSERT_TRUE(a.joinNode("AAA", "NET"));
    ASSERT_TRUE(b.registerCall("BBB"));
    // What follows the CR in the same frame belongs to BBB already, and is passed on without
    // waiting for a CR of its own.
    a.send('D', "AAA", "NET", "c bbb\rfirst bytes");
    AgwFrame f;
    ASSERT_TRUE(b.expect('C', "AAA", "BBB", f));
    EXPECT_EQ(f.data, "*** CONNECTED To Station AAA\r" + kNul);
    // To its client the link is still the one with NET, so BBB's data also arrives as coming from
    // NET.
    EXPECT_EQ(a.data("NET", "AAA"), "*** CONNECTED to BBB\r");
    EXPECT_EQ(b.data("AAA", "BBB"), "first bytes");
    a.send('D', "AAA", "NET", "s BBB not a command now\r");
    EXPECT_EQ(b.data("AAA", "BBB"), "s BBB not a command now\r");
    b.send('D', "BBB", "AAA", "from b\r");
    EXPECT_EQ(a.data("NET", "AAA"), "from b\r");

    a.send('D', "AAA", "NET", "U\r");  // passes through too
    EXPECT_EQ(b.data("AAA", "BBB"), "U\r");

    b.send('d', "BBB", "AAA");
    ASSERT_TRUE(b.expect('d', "AAA", "BBB", f));
    EXPECT_EQ(a.data("NET", "AAA"), "*** BBB disconnected, back at NET\r");
    a.send('D', "AAA", "NET", "s AAA commands again\r");
    EXPECT_EQ(a.data("NET", "AAA"), "AAA> commands again\r");

    // Connect through to nobody, or to oneself, fails with a line.
    a.send('D', "AAA", "NET", "C NOBODY\rC aaa\r");
    // Two commands in one frame give two answers in order, each with the name as typed, and the
    // session stays open.
    EXPECT_EQ(a.data("NET", "AAA"), "*** Failure with NOBODY\r");
    EXPECT_EQ(a.data("NET", "AAA"), "*** Failure with aaa\r");

    // The station leaving its node session ends the link onward as well.
    a.send('D', "AAA", "NET", "C BBB\r");
    ASSERT_TRUE(b.expect('C', "AAA", "BBB", f));
    a.send('d', "AAA", "NET");
    ASSERT_TRUE(b.expect('d', "AAA", "BBB", f));
    EXPECT_EQ(f.data, "*** DISCONNECTED From Station AAA\r" + kNul);
}

TEST(NodeSession, ByeEndsTheSession) {
    TestNode node;
    AgwTestClient a(node.port());
    AgwTestClient b(node.port());
    ASSERT_TRUE(a.joinNode("AAA", "NET"));
    ASSERT_TRUE(b.joinNode("BBB", "NET"));
    a.send('D', "AAA", "NET", "b\rs BBB after bye\r");
    AgwFrame f;
    ASSERT_TRUE(a.expect('d', "NET", "AAA", f));
    EXPECT_EQ(f.data, "*** DISCONNECTED From Station NET\r" + kNul);
    b.send('D', "BBB", "NET", "s AAA are you there\r");
    // Had the line behind the B been carried out, BBB would read "AAA> after bye" here.
    EXPECT_EQ(b.data("NET", "BBB"), "*** AAA not connected\r");
    // Nothing after the B reached anyone; the station can come back.
    ASSERT_TRUE(a.connectTo("AAA", "NET"));
    EXPECT_NE(a.data("NET", "AAA").find("NET"), Text::npos);
    b.send('D', "BBB", "NET", "s AAA welcome back\r");
    EXPECT_EQ(a.data("NET", "AAA"), "BBB> welcome back\r");
}

TEST(NodeSession, ListShowsSessionsAndDirectLinks) {
    TestNode node;
    AgwTestClient a(node.port());
    AgwTestClient b(node.port());
    ASSERT_TRUE(a.joinNode("AAA", "NET"));
    ASSERT_TRUE(b.registerCall("BBB"));
    ASSERT_TRUE(b.registerCall("CCC"));
    ASSERT_TRUE(b.connectTo("BBB", "CCC"));
    a.send('D', "AAA", "NET", "u\r");
    // The link between BBB and CCC counts once, under the station that opened it, so with AAA's
    // session the total is 2. One client may hold both its ends.
    EXPECT_EQ(a.data("NET", "AAA"), "*** Connected: 2\rAAA at NET\rBBB with CCC\r");
}

}  // namespace
