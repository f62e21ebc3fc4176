// The raw byte-stream drivers: tcp: against a TCP peer and serial: against a
// pseudo-terminal pair. Bytes pass unchanged both ways; the endpoint may go
// away and come back.
#include "link/stream_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "link/backends.h"
#include "link/receive_buffer.h"
#include "link/tests/peers.h"

namespace {

// Drives the tcp: and serial: backends through the program-wide driver calls while the test plays
// the far end, a socket or the master side of a pseudo-terminal. Text handed to driverSend is
// queued and moves when the driver is polled, so the tests keep polling while they read at the
// other end. Losing the endpoint and getting it back show up as notices within the received text.
// Text queued in between must arrive afterwards, whole and in order.
Text everyCode() {
    Text t;
    for (int c = 0; c < 256; ++c) t.push_back(static_cast<char>(c));
    return t + "\r\n" + Text(1, '\0') + "\xff";
}

// Unhooks the driver at the end of the scope, also when an ASSERT leaves the test early. Declare
// it after the backend: it is then destroyed first, and the program-wide driver never points at a
// deleted object.
class DriverInUse {
  public:
    explicit DriverInUse(DriverBackend* b) { useDriver(b); }
    ~DriverInUse() { useDriver(nullptr); }
};

TEST(TcpBackend, BytesBothWaysAndLossAndRecovery) {
    TcpListener listener;
    auto backend = makeTcpBackend("127.0.0.1", listener.port());
    DriverInUse use(backend.get());
    ASSERT_EQ(driverPresent(), 1);
    // The system completes a connection while it waits in the listen queue, so one thread can
    // connect first and accept afterwards.
    int peer = listener.accept(2000);
    ASSERT_GE(peer, 0);

    writeAll(peer, everyCode());
    EXPECT_EQ(pollUntil(holds(everyCode())), everyCode());
    // The escape is a string of its own because in "\x1bC" the C would be read as another hex
    // digit.
    Text command = Text(1, '\x1b') + "C NET\r";  // the far TNC reads command lines itself
    driverSend(command);
    driverSend(everyCode());
    driverPoll();  // sends what is queued
    EXPECT_EQ(readBytes(peer, command.size() + everyCode().size()), command + everyCode());

    close(peer);
    // The notice stands on a line of its own: the data before it ended inside a line.
    EXPECT_EQ(pollUntil(holds("LOST")), "\r*** TNC LOST\r");
    driverSend("kept while away");  // ready at once, kept for later
    // No leading "\r" this time: the LOST notice already ended its line.
    EXPECT_EQ(pollUntil(holds("RESTORED")), "*** TNC RESTORED\r");
    peer = listener.accept(2000);
    ASSERT_GE(peer, 0);
    driverSend("again");
    driverPoll();
    EXPECT_EQ(readBytes(peer, 20), "kept while awayagain");
    close(peer);
}

TEST(TcpBackend, TextsHandedOverWhileLostGoOutOnRestoreAndOverflowIsRefused) {
    auto listener = std::make_unique<TcpListener>();
    const int port = listener->port();
    auto backend = makeTcpBackend("127.0.0.1", port);
    DriverInUse use(backend.get());
    ASSERT_EQ(driverPresent(), 1);
    int peer = listener->accept(2000);
    ASSERT_GE(peer, 0);
    // The listener goes before the connection does, so that a reconnect cannot succeed in between.
    listener.reset();  // the endpoint stays away
    close(peer);
    EXPECT_EQ(pollUntil(holds("LOST")), "*** TNC LOST\r");

    // Texts of every code, up to just below the bound; each ready at once.
    Text expected;
    int64_t start = monotonicMilliseconds();
    // everyCode() is 260 bytes, so the loop stops once 520 more would reach the limit. The text of
    // 520 R is therefore refused, while the last round left well over 200 bytes free, enough for
    // the five of "last\r".
    for (int i = 0; expected.size() + 2 * everyCode().size() < StreamBackend::kKeptLimit; ++i) {
        Text text = std::to_string(i) + everyCode() + "\r";
        driverSend(text);
        expected += text;
    }
    driverSend(Text(2 * everyCode().size(), 'R'));  // does not fit: refused whole
    driverSend("last\r");                           // fits again
    expected += "last\r";
    // Shows that no send waited for the endpoint to return.
    EXPECT_LT(monotonicMilliseconds() - start, 1000);
    EXPECT_EQ(pollUntil(holds("NON INVIATO"), 100), Text(StreamBackend::kNotSentNotice) + "\r");

    listener = std::make_unique<TcpListener>(port);  // the endpoint is back
    EXPECT_EQ(pollUntil(holds("RESTORED"), 15000), "*** TNC RESTORED\r");
    peer = listener->accept(2000);
    ASSERT_GE(peer, 0);
    driverSend("after\r");
    Text got;
    int64_t until = monotonicMilliseconds() + 5000;
    // The 6 is the length of "after\r".
    while (got.size() < expected.size() + 6 && monotonicMilliseconds() < until) {
        driverPoll();
        got += readBytes(peer, 1, 10);
    }
    EXPECT_TRUE(got == expected + "after\r") << got.size() << " of " << expected.size() + 6;
    close(peer);
}

TEST(TcpBackend, TextCutShortByTheLossGoesOutWholeOnRestore) {
    auto listener = std::make_unique<TcpListener>();
    const int port = listener->port();
    auto backend = makeTcpBackend("127.0.0.1", port);
    DriverInUse use(backend.get());
    ASSERT_EQ(driverPresent(), 1);
    int peer = listener->accept(2000);
    ASSERT_GE(peer, 0);
    // A small receive buffer makes the connection fill up early, so the big text is still partly
    // unsent when the peer goes away.
    int small = 4096;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    listener.reset();

    // More than the sockets hold: the peer reads nothing, then goes away.
    Text big;
    for (int i = 0; big.size() < 8 * 1024 * 1024; ++i) big += std::to_string(i) + "\r";
    driverSend("first\r");
    driverSend(big);
    driverPoll();
    EXPECT_TRUE(readBytes(peer, 6).rfind("first\r0\r", 0) == 0);  // the big text has begun
    close(peer);  // unread data: the connection is reset
    EXPECT_TRUE(holds("LOST")(pollUntil(holds("LOST"))));

    listener = std::make_unique<TcpListener>(port);
    EXPECT_TRUE(holds("RESTORED")(pollUntil(holds("RESTORED"), 15000)));
    peer = listener->accept(2000);
    ASSERT_GE(peer, 0);
    Text got;
    int64_t until = monotonicMilliseconds() + 10000;
    // Only the big text is expected: "first\r" had gone out completely and is not repeated,
    // whereas the interrupted text starts again from its first byte, including what the old peer
    // had already been sent.
    while (got.size() < big.size() && monotonicMilliseconds() < until) {
        driverPoll();
        got += readBytes(peer, 1, 10);
    }
    EXPECT_TRUE(got == big) << got.size() << " of " << big.size();
    close(peer);
}

TEST(TcpBackend, FloodIsTakenInBoundedPolls) {
    TcpListener listener;
    auto backend = makeTcpBackend("127.0.0.1", listener.port());
    DriverInUse use(backend.get());
    ASSERT_EQ(driverPresent(), 1);
    int peer = listener.accept(2000);
    Text flood;
    // The pattern repeats after 251 bytes, a prime, so losing or swapping a block whose size is a
    // power of two changes the content.
    for (int i = 0; i < 300000; ++i) flood.push_back(static_cast<char>(i % 251));
    // Writing needs its own thread, since it can block until the polls below make room.
    std::thread writer([&] { writeAll(peer, flood); });
    Text got;
    int64_t until = monotonicMilliseconds() + 10000;
    while (got.size() < flood.size() && monotonicMilliseconds() < until) {
        Text part = driverPoll();
        EXPECT_LE(part.size(), kReceiveCapacity);
        got += part;
    }
    // The writer uses peer and flood, so it must have finished before either goes away.
    writer.join();
    EXPECT_TRUE(got == flood);
    close(peer);
}

// One case is refused by the system, the other fails at the name: the .invalid domain is reserved
// and does not resolve.
TEST(TcpBackend, AbsentEndpoint) {
    EXPECT_FALSE(makeTcpBackend("127.0.0.1", closedPort())->present());
    EXPECT_FALSE(makeTcpBackend("no.such.host.invalid", 1)->present());
}

TEST(SerialBackend, RawPortBothWays) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    Text device = ptsname(master);
    auto backend = makeSerialBackend(device, 1200);
    DriverInUse use(backend.get());
    ASSERT_EQ(driverPresent(), 1);

    // Settings belong to the terminal, not to one descriptor, so a second open sees what the
    // backend set.
    int slave = open(device.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    close(slave);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B1200));
    // Eight data bits, no parity, one stop bit and no hardware flow control. The checks after it
    // cover line editing, echo, signal keys and translation, any of which would swallow or alter
    // some of the codes sent below.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | ISTRIP), 0u);

    writeAll(master, everyCode());
    EXPECT_EQ(pollUntil(holds(everyCode())), everyCode());
    driverSend(everyCode());
    driverPoll();
    EXPECT_EQ(readBytes(master, everyCode().size()), everyCode());

    close(master);  // the port goes away
    EXPECT_EQ(pollUntil(holds("LOST")), "\r*** TNC LOST\r");
    // Sending on a lost port must return rather than wait.
    driverSend("x");
}

TEST(SerialBackend, AbsentPort) {
    char dir[] = "/tmp/crlink-serial-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Text plain = Text(dir) + "/file";
    std::ofstream(plain) << "x";
    EXPECT_FALSE(makeSerialBackend(Text(dir) + "/none", 9600)->present());
    // This path can be opened, unlike the one before, so being openable is not enough to count as
    // present.
    EXPECT_FALSE(makeSerialBackend(plain, 9600)->present());  // not a serial port
    // rmdir removes only an empty directory, so the file goes first.
    std::remove(plain.c_str());
    rmdir(dir);
}

}  // namespace
