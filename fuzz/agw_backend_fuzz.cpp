// Fuzz target: the agw: backend (the TNC's terminal mode over AGWPE TCP)
// against a TNC that sends arbitrary bytes. The target is the TNC: it listens
// on a loopback port, answers the version query that makes the backend
// present, and then sends the input's stream in pieces, the backend serviced
// and its received text drained after each piece, while the program sets up
// its link and hands a line over now and then. The first byte chooses the
// pieces, the rest is what the TNC sends.
//
// Checked: whatever the TNC sends, the backend answers only in well-formed
// frames of the kinds a client sends, with callsigns in upper case and no
// data frame longer than one line of 256 characters; it sends data only on a
// link the TNC has reported connected (Direwolf's first pitfall); the text a
// poll gives stays within the receive buffer's bound.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "link/agw_frame.h"
#include "link/agw_terminal.h"
#include "link/backends.h"
#include "link/receive_buffer.h"
#include "tests/support/tcp_listener.h"

namespace {

// How long the TNC waits for the backend to connect.
constexpr int kGreetMs = 5000;

// A callsign as the terminal compares it, cut to what a frame carries.
Text linkCall(const Text& call) {
    Text n;
    if (!ax25Callsign(call, n)) {
        for (char ch : call) n.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch);
    }
    return n.substr(0, kAgwCallSize - 1);
}

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The TNC's end of one connection: the tests' listener on a free loopback
// port, and the accepted connection once the greeting is answered. The TNC
// here sends and reads raw bytes: what it sends is the input, what it reads
// is checked by a decoder of its own.
struct FakeTnc {
    TcpListener listener;
    int fd = -1;
    uint16_t port = 0;

    FakeTnc() {
        if (listener.port() == 0) fuzzCheckFailed("loopback listener", __FILE__, __LINE__);
        port = static_cast<uint16_t>(listener.port());
    }
    ~FakeTnc() {
        if (fd >= 0) ::close(fd);
    }

    // Accepts the backend's connection, reads its version query and answers.
    void greet() {
        fd = listener.accept(kGreetMs);
        if (fd < 0) return;
        timeval t{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        char query[kAgwHeaderSize];
        if (::recv(fd, query, sizeof query, MSG_WAITALL) != static_cast<ssize_t>(sizeof query)) {
            return;
        }
        AgwFrame r;
        r.kind = 'R';
        r.data = agwUint32(2005) + agwUint32(127);
        const Text bytes = encodeAgwFrame(r);
        writeAll(fd, bytes.data(), bytes.size());
    }

    // Everything the backend has written so far.
    Text drain() {
        Text got;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
};

bool hasLowerCase(const Text& t) {
    for (char ch : t) {
        if (ch >= 'a' && ch <= 'z') return true;
    }
    return false;
}

struct Checker {
    AgwDecoder decoder;
    AgwDecoder tncStream;  // the TNC's own stream, to know which links it reported
    bool tncStreamBad = false;
    std::set<std::pair<Text, Text>> connected;  // (own, remote) the TNC reported up

    void tncSent(const Text& bytes) {
        if (tncStreamBad) return;
        tncStream.feed(bytes.data(), bytes.size());
        AgwFrame f;
        for (;;) {
            AgwDecoder::Result r = tncStream.next(f);
            if (r == AgwDecoder::Result::needMore) return;
            if (r == AgwDecoder::Result::bad) {
                tncStreamBad = true;
                return;
            }
            if (f.kind == 'C') connected.insert({linkCall(f.callTo), linkCall(f.callFrom)});
        }
    }

    void backendSent(const Text& bytes) {
        decoder.feed(bytes.data(), bytes.size());
        AgwFrame f;
        for (;;) {
            AgwDecoder::Result r = decoder.next(f);
            FUZZ_CHECK(r != AgwDecoder::Result::bad);
            if (r == AgwDecoder::Result::needMore) return;
            FUZZ_CHECK(Text("RGXxCDdYy").find(f.kind) != Text::npos);
            FUZZ_CHECK(!hasLowerCase(f.callFrom) && !hasLowerCase(f.callTo));
            if (f.kind == 'D') {
                FUZZ_CHECK(f.data.size() <= AgwTerminal::kFrameText);
                FUZZ_CHECK(connected.count({f.callFrom, f.callTo}) == 1);
            }
        }
    }
};

// The program hands a text to the driver, as driverSend does once ready.
void hand(DriverBackend& backend, const Text& text) {
    for (char ch : text) backend.sendCharacter(static_cast<uint8_t>(ch));
}

size_t drainReceived(DriverBackend& backend) {
    size_t n = 0;
    while (backend.status()) {
        backend.getCharacter();
        ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzzResetConsole();
    FakeTnc tnc;
    std::unique_ptr<DriverBackend> backend = makeAgwBackend("127.0.0.1", tnc.port);
    std::thread greeter([&tnc] { tnc.greet(); });
    const bool present = backend->present();
    greeter.join();
    FUZZ_CHECK(present && tnc.fd >= 0);

    Checker check;
    const Text esc(1, 27);
    hand(*backend, esc + "s 1\r" + esc + "d\r" + esc + "i I1ABC\r" + esc + "C NET\r");
    check.backendSent(tnc.drain());

    FuzzSplitter splitter(data[0], data + 1, size - 1);
    Text piece;
    int pieces = 0;
    while (splitter.next(piece)) {
        check.tncSent(piece);
        if (!writeAll(tnc.fd, piece.data(), piece.size())) break;
        backend->service();
        FUZZ_CHECK(drainReceived(*backend) <= kReceiveCapacity + kNoticeReserve);
        if (++pieces % 3 == 0 && backend->ready()) hand(*backend, "s I1DIR ciao\r");
        check.backendSent(tnc.drain());
    }
    backend->service();
    drainReceived(*backend);
    check.backendSent(tnc.drain());
    backend.reset();
    return 0;
}
