// crnode with the programs' own `agw:` driver backend: the link set-up of a
// control through the relay and of race direction straight to NET, an
// addressed line each way, and the ready wait under pacing.
#include <gtest/gtest.h>

#include <memory>

#include "link/backends.h"
#include "node/tests/raw_agw_client.h"

namespace {

class Station {
  public:
    explicit Station(uint16_t port) : driver_(makeAgwBackend("127.0.0.1", port)) {}
    bool present() { return driver_->present(); }
    void send(const Text& text) {
        for (char ch : text) driver_->sendCharacter(static_cast<uint8_t>(ch));
    }
    // True once the received text holds `what`, within a few seconds.
    bool receives(const Text& what) {
        // Each try services the driver and drains what it holds before searching. received_ is
        // never cleared, so text that came earlier also satisfies a later call.
        return eventually([&] {
            driver_->service();
            while (driver_->status())
                received_.push_back(static_cast<char>(driver_->getCharacter()));
            return received_.find(what) != Text::npos;
        });
    }
    bool ready() {
        driver_->service();
        return driver_->ready();
    }
    const Text& received() const { return received_; }

  private:
    std::unique_ptr<DriverBackend> driver_;
    Text received_;
};

NodeOptions twoNodes(uint32_t baud = 0) {
    NodeOptions o;
    o.nodes = {"NET", "PONTE"};
    o.baud = baud;
    return o;
}

TEST(AgwBackend, ControlThroughTheRelayAndRaceDirectionExchangeLines) {
    TestNode node(twoNodes());
    Station control(node.port());
    Station direction(node.port());
    ASSERT_TRUE(control.present());
    ASSERT_TRUE(direction.present());
    // The literals are split after \x1b where the next character is a hex digit, such as 'd' or
    // 'C'; joined, it would be read as part of the escape.
    direction.send(
        "\x1bs 1\r\x1b"
        "d\r\x1bi DIREZ\r\x1b"
        "C NET\r");
    // Waiting here makes sure DIREZ has its session before the control addresses a line to it.
    ASSERT_TRUE(direction.receives("(1) CONNECTED to NET\r")) << direction.received();
    control.send(
        "\x1bs 1\r\x1b"
        "d\r\x1bi arr1\r\x1b"
        "C PONTE\r");
    ASSERT_TRUE(control.receives("(1) CONNECTED to PONTE\r")) << control.received();
    // Moves the existing session from PONTE to NET. Its origin is unchanged, which is why the line
    // below arrives as coming from ARR1.
    control.send("C NET\r");
    ASSERT_TRUE(control.receives("CONNECTED to NET\r")) << control.received();

    control.send("s DIREZ @A[ 1[ 1[101[10.25.3[[[[[[[[\r");
    ASSERT_TRUE(direction.receives("ARR1> @A[ 1[ 1[101[10.25.3[[[[[[[[\r")) << direction.received();
    // Of the two blanks after ARR1 the first only ends the callsign and the second belongs to the
    // text, so the reply shows two blanks after "DIREZ>".
    direction.send("s ARR1  RICEVUTO FOGLIO N.  1\r");
    ASSERT_TRUE(control.receives("DIREZ>  RICEVUTO FOGLIO N.  1\r")) << control.received();

    direction.send(
        "\x1b"
        "d\r");
    // The disconnect must be seen first, or the next line could still find the session of DIREZ.
    ASSERT_TRUE(direction.receives("(1) DISCONNECTED fm NET\r")) << direction.received();
    control.send("s DIREZ anyone\r");
    ASSERT_TRUE(control.receives("*** DIREZ not connected\r")) << control.received();
}

TEST(AgwBackend, PacedLinkMakesTheDriverWaitUntilFramesHaveGone) {
    TestNode node(twoNodes(2400));  // 240 characters a second
    Station a(node.port());
    Station b(node.port());
    ASSERT_TRUE(a.present());
    ASSERT_TRUE(b.present());
    b.send(
        "\x1bi BBB\r\x1b"
        "C NET\r");
    ASSERT_TRUE(b.receives("(1) CONNECTED to NET\r"));
    a.send(
        "\x1bi AAA\r\x1b"
        "C NET\r");
    ASSERT_TRUE(a.receives("(1) CONNECTED to NET\r"));
    // The line has 6 + 54 + 1 = 61 characters, so 610 bits at 2400 baud take about 0.25 s, and six
    // of them about 1.5 s.
    const Text line = "s BBB " + Text(54, 'x') + "\r";  // a quarter of a second each
    for (int i = 0; i < 6; ++i) a.send(line);
    // Asked right after sending, while most of that time is still to run; the next check then
    // waits for the queue to empty far enough.
    EXPECT_FALSE(a.ready()) << "six frames outstanding";
    EXPECT_TRUE(eventually([&] { return a.ready(); }));
    EXPECT_TRUE(b.receives("AAA> " + Text(54, 'x') + "\r"));
}

}  // namespace
