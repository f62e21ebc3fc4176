// crnode as an AGW server: the frame dialogue a TNC client relies on.
#include <gtest/gtest.h>

#include "node/tests/raw_agw_client.h"

namespace {

// Checks the AGW dialogue frame by frame: each test starts a node, connects clients to its port,
// sends frames by kind letter and compares the kind, callsigns and often the exact text of the
// replies. A frame's callsigns are given as its receiver sees them, the other station first. A
// station needs its callsign, registered or taken by connecting, before its links work. kNul is
// added to expected texts because a plain literal stops before its closing NUL.
const Text kNul(1, '\0');

TEST(AgwServer, AnswersVersionAndPortInformation) {
    TestNode node;
    ASSERT_TRUE(node.opened());
    AgwTestClient c(node.port());
    c.send('R');
    AgwFrame f;
    ASSERT_TRUE(c.expect([](const AgwFrame& r) { return r.kind == 'R'; }, f));
    EXPECT_EQ(f.data.size(), 8u);
    // The data is two 32-bit numbers, so the second is read from byte 4.
    EXPECT_EQ(agwReadUint32(f.data, 0), 2005u);
    EXPECT_EQ(agwReadUint32(f.data, 4), 127u);
    c.send('G');
    ASSERT_TRUE(c.expect([](const AgwFrame& r) { return r.kind == 'G'; }, f));
    EXPECT_EQ(f.data, "1;Port1 crnode;" + kNul);
}

TEST(AgwServer, RegistrationIsRefusedWhenTakenOrInvalidAndFreedWhenItsClientGoes) {
    TestNode node;
    AgwTestClient a(node.port());
    AgwTestClient b(node.port());
    EXPECT_TRUE(a.registerCall("I1ABC"));
    EXPECT_TRUE(a.registerCall("I1ABC"));   // again by the same client
    EXPECT_FALSE(b.registerCall("I1ABC"));  // held by another client
    EXPECT_FALSE(b.registerCall("i1abc"));  // the same callsign in lower case
    EXPECT_FALSE(b.registerCall("NET"));    // a node's callsign
    // These fail on different points of the form: no letters at all, 8 characters where 6 are
    // allowed, an SSID that is no number, 16 where 15 is the highest, a missing SSID, a blank.
    for (const char* bad : {"", "TOOLONG1", "I1-ABC", "AB-16", "AB-", "A B"}) {
        EXPECT_FALSE(b.registerCall(bad)) << bad;
    }
    EXPECT_TRUE(b.registerCall("I1XYZ-15"));
    EXPECT_FALSE(b.registerCall("I1ABC-0"));  // SSID 0 is the callsign without SSID
    a.send('x', "I1ABC");
    // The test reads no reply to 'x', so a round trip on the same connection makes sure the node
    // has handled it before the other client asks for the callsign.
    ASSERT_TRUE(roundTrip(a));
    EXPECT_TRUE(b.registerCall("I1ABC"));
    b.send('x', "I1ABC");
    ASSERT_TRUE(roundTrip(b));
    EXPECT_TRUE(a.registerCall("I1ABC"));
    a.close();
    // Closing a socket gives nothing to wait for, so the registration is repeated until it
    // succeeds.
    EXPECT_TRUE(eventually([&] { return b.registerCall("I1ABC"); }))
        << "freed when its client went";
}

TEST(AgwServer, DirectLinkBetweenTwoStations) {
    TestNode node;
    AgwTestClient a(node.port());
    AgwTestClient b(node.port());
    ASSERT_TRUE(a.registerCall("AAA"));
    ASSERT_TRUE(b.registerCall("BBB"));
    a.send('C', "AAA", "BBB");
    AgwFrame f;
    // Both ends get a 'C', but the texts differ: the caller reads "With" and the called station
    // "To".
    ASSERT_TRUE(a.expect('C', "BBB", "AAA", f));
    EXPECT_EQ(f.data, "*** CONNECTED With Station BBB\r" + kNul);
    ASSERT_TRUE(b.expect('C', "AAA", "BBB", f));
    EXPECT_EQ(f.data, "*** CONNECTED To Station AAA\r" + kNul);

    // The length is given because the data has a NUL inside, where a plain literal would end. Text
    // that looks like a node command has to pass as data on a direct link.
    Text bytes("line\r\x1b[2J\n\0\xff s NET x\r", 20);
    a.send('D', "AAA", "BBB", bytes);
    EXPECT_EQ(b.data("AAA", "BBB"), bytes);
    b.send('D', "BBB", "AAA", "answer\r");
    EXPECT_EQ(a.data("BBB", "AAA"), "answer\r");

    a.send('d', "AAA", "BBB");
    // The side that asked for the disconnect gets a 'd' as well, not just its partner.
    ASSERT_TRUE(a.expect('d', "BBB", "AAA", f));
    EXPECT_EQ(f.data, "*** DISCONNECTED From Station BBB\r" + kNul);
    ASSERT_TRUE(b.expect('d', "AAA", "BBB", f));
    EXPECT_EQ(f.data, "*** DISCONNECTED From Station AAA\r" + kNul);
    // Data for the link that has ended goes nowhere; the node answers on.
    a.send('D', "AAA", "BBB", "late\r");
    EXPECT_EQ(a.outstanding("AAA", "BBB"), 0u);
}

TEST(AgwServer, ConnectToNobodyFailsAsARetryOut) {
    TestNode node;
    AgwTestClient a(node.port());
    ASSERT_TRUE(a.registerCall("AAA"));
    AgwFrame f;
    // Nobody holds the first, the second is the caller itself and the third is no valid callsign;
    // all three fail alike, with the name echoed as it was sent.
    for (const char* remote : {"NOBODY", "AAA", "BAD CALL"}) {
        a.send('C', "AAA", remote);
        ASSERT_TRUE(a.expect('d', remote, "AAA", f)) << remote;
        EXPECT_EQ(f.data, "*** DISCONNECTED RETRYOUT With " + Text(remote) + "\r" + kNul);
    }
    // A connect from a callsign another client holds is refused too.
    AgwTestClient b(node.port());
    b.send('C', "AAA", "NET");
    ASSERT_TRUE(b.expect('d', "NET", "AAA", f));
}

TEST(AgwServer, ConnectFromAnUnregisteredCallsignTakesIt) {
    TestNode node;
    AgwTestClient a(node.port());
    AgwTestClient b(node.port());
    ASSERT_TRUE(a.connectTo("AAA", "NET"));
    // The refusal shows that the connect alone gave AAA to the first client.
    EXPECT_FALSE(b.registerCall("AAA"));
}

TEST(AgwServer, UnregisteringEndsThatStationsLinks) {
    TestNode node;
    AgwTestClient a(node.port());
    AgwTestClient b(node.port());
    ASSERT_TRUE(a.joinNode("AAA", "NET"));
    ASSERT_TRUE(b.joinNode("BBB", "NET"));
    // AAA now has two links, one it opened and one opened to it, and unregistering has to end
    // both.
    ASSERT_TRUE(b.connectTo("BBB", "AAA"));
    a.send('x', "AAA");
    AgwFrame f;
    EXPECT_TRUE(a.expect('d', "NET", "AAA", f));
    EXPECT_TRUE(a.expect('d', "BBB", "AAA", f));
    EXPECT_TRUE(b.expect('d', "AAA", "BBB", f));
    // Nothing more goes out in the name of AAA, even with the link it had.
    a.send('D', "AAA", "NET", "s BBB spoofed\r");
    b.send('D', "BBB", "NET", "s AAA gone?\r");
    // This must be the first data BBB gets; a line delivered earlier in AAA's name would be read
    // here instead.
    EXPECT_EQ(b.data("NET", "BBB"), "*** AAA not connected\r");
}

TEST(AgwServer, DataForALinkThatDoesNotExistIsIgnored) {
    TestNode node;
    AgwTestClient a(node.port());
    ASSERT_TRUE(a.registerCall("AAA"));
    a.send('D', "AAA", "NET", "s AAA hello\r");
    a.send('D', "ZZZ", "AAA", "x");
    a.send('D');
    a.send('d', "AAA", "NET");  // no link: the 'd' comes back at once, as from a TNC
    AgwFrame f;
    // The answer comes after the three ignored frames on the same connection, so the node has got
    // past them.
    ASSERT_TRUE(a.expect('d', "NET", "AAA", f));
    ASSERT_TRUE(a.joinNode("AAA", "NET"));
    a.send('D', "AAA", "NET", "s AAA hello\r");
    EXPECT_EQ(a.data("NET", "AAA"), "AAA> hello\r");
}

TEST(AgwServer, StoppingTheNodeTellsEveryLink) {
    TestNode node;
    AgwTestClient a(node.port());
    AgwTestClient b(node.port());
    ASSERT_TRUE(a.joinNode("AAA", "NET"));
    ASSERT_TRUE(b.registerCall("BBB"));
    ASSERT_TRUE(a.connectTo("AAA", "BBB"));
    // AAA has a node session and a direct link, so it is owed two 'd' frames and BBB one, and they
    // must go out before the sockets close.
    node.shutDown();
    AgwFrame f;
    EXPECT_TRUE(a.expect('d', "NET", "AAA", f));
    EXPECT_TRUE(a.expect('d', "BBB", "AAA", f));
    EXPECT_TRUE(b.expect('d', "AAA", "BBB", f));
    EXPECT_TRUE(a.closedByPeer());
}

}  // namespace
