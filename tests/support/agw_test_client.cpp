// The raw AGW client of the tests; see agw_test_client.h.
#include "tests/support/agw_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Test-side AGW connection over one TCP socket, where every wait goes through a single receive
// path. readSome() moves bytes from the socket into decoder_, and waitFor() takes frames out of
// it, logs each one, and returns the first match or puts the frame in kept_. The request helpers
// send a frame and then wait for its answer through that path, so unrelated frames arriving in
// between are not lost. peerClosed_ latches on a failed send, end of stream or bad framing, and
// only connecting to a host again or adopting a socket clears it.
int64_t nowMs() {
    timespec ts{};
    // The monotonic clock keeps deadlines right when the system time is changed.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

AgwTestClient::AgwTestClient(uint16_t port, int receiveBuffer) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (receiveBuffer > 0) {
        // Set before connect() because TCP settles its window scale in the handshake.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Stored only once connected, so after any failure above fd_ stays -1 and closed() is true.
    fd_ = fd;
}

AgwTestClient::~AgwTestClient() {
    close();
}

void AgwTestClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Bytes and kept frames of the previous connection are dropped, while log_ carries on across
// connections.
bool AgwTestClient::connectTo(const char* host, int port, int timeoutMs) {
    close();
    peerClosed_ = false;
    decoder_.clear();
    kept_.clear();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host, &addr.sin_addr) != 1) return false;
    int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        // Each attempt takes a new socket, as one whose connect() failed cannot portably be
        // reused. The deadline is checked after the attempt, so even timeoutMs 0 tries once.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fd_ = fd;
            return true;
        }
        ::close(fd);
        if (nowMs() >= deadline) return false;
        timespec pause{0, 50'000'000};
        nanosleep(&pause, nullptr);
    }
}

// The client owns fd from here on and closes it in close() or the destructor.
void AgwTestClient::adopt(int fd) {
    close();
    peerClosed_ = false;
    decoder_.clear();
    kept_.clear();
    fd_ = fd;
}

bool AgwTestClient::send(const AgwFrame& frame) {
    return sendRaw(encodeAgwFrame(frame));
}

bool AgwTestClient::sendRaw(const Text& bytes) {
    if (closed()) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            peerClosed_ = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool AgwTestClient::send(char kind, const Text& callFrom, const Text& callTo, const Text& data,
                         int pid) {
    AgwFrame frame;
    frame.kind = kind;
    frame.callFrom = callFrom;
    frame.callTo = callTo;
    frame.data = data;
    frame.pid = static_cast<uint8_t>(pid >= 0 ? pid : kind == 'D' ? kAgwPidText : 0);
    return send(frame);
}

// True means only that the connection still stands, even if nothing came; waitFor() checks the
// time itself.
bool AgwTestClient::readSome(int timeoutMs) {
    if (closed()) return false;
    pollfd p{fd_, POLLIN, 0};
    // A negative timeout would make poll() wait forever, so it counts as 0.
    int ready = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (ready <= 0) return true;
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
        peerClosed_ = true;
        return false;
    }
    decoder_.feed(buffer, static_cast<size_t>(n));
    return true;
}

std::optional<AgwFrame> AgwTestClient::waitFor(const std::function<bool(const AgwFrame&)>& match,
                                               int timeoutMs) {
    for (size_t i = 0; i < kept_.size(); ++i) {
        if (match(kept_[i])) {
            AgwFrame found = kept_[i];
            kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
            return found;
        }
    }
    int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        AgwFrame frame;
        AgwDecoder::Result r;
        // One read can bring several frames, so the decoder is emptied before the socket is read
        // again. On a match, the frames behind it stay in the decoder for the next wait.
        while ((r = decoder_.next(frame)) == AgwDecoder::Result::frame) {
            log_.push_back(frame);
            if (match(frame)) return frame;
            kept_.push_back(frame);
        }
        // After bad framing the start of the next frame is unknown, so the connection counts as
        // closed.
        if (r == AgwDecoder::Result::bad) {
            peerClosed_ = true;
            return std::nullopt;
        }
        int64_t left = deadline - nowMs();
        if (left <= 0 || !readSome(static_cast<int>(left))) return std::nullopt;
    }
}

std::optional<AgwFrame> AgwTestClient::waitFor(char kind, int timeoutMs, const Text& callFrom,
                                               const Text& callTo) {
    return waitFor(
        [&](const AgwFrame& f) {
            // An empty call matches any station here, whereas expect() with calls compares them
            // exactly.
            return f.kind == kind && (callFrom.empty() || f.callFrom == callFrom) &&
                   (callTo.empty() || f.callTo == callTo);
        },
        timeoutMs);
}

bool AgwTestClient::expect(const std::function<bool(const AgwFrame&)>& match, AgwFrame& out) {
    std::optional<AgwFrame> found = waitFor(match, kWaitMs);
    if (!found) return false;
    out = *found;
    return true;
}

bool AgwTestClient::expect(char kind, const Text& from, const Text& to, AgwFrame& out) {
    return expect(
        [&](const AgwFrame& f) { return f.kind == kind && f.callFrom == from && f.callTo == to; },
        out);
}

Text AgwTestClient::data(const Text& from, const Text& to) {
    AgwFrame f;
    return expect('D', from, to, f) ? f.data : Text("<none>");
}

// Whole frames are added, so the result can exceed count: with count 10 and frames of 8 bytes it
// returns 16. The time limit starts anew for each frame.
Text AgwTestClient::dataBytes(const Text& from, const Text& to, size_t count) {
    Text all;
    AgwFrame f;
    while (all.size() < count && expect('D', from, to, f)) all += f.data;
    return all;
}

bool AgwTestClient::closedByPeer() {
    return closedByPeerWithin(kWaitMs);
}

bool AgwTestClient::closedByPeerWithin(int ms) {
    // A match that is never true makes waitFor() read until the close or the time limit, keeping
    // every frame.
    waitFor([](const AgwFrame&) { return false; }, ms);
    return peerClosed_;
}

bool AgwTestClient::connectTo(const Text& own, const Text& remote) {
    if (!send('C', own, remote)) return false;
    AgwFrame f;
    return expect(
               [&](const AgwFrame& r) {
                   // The answer comes from the remote, so the calls are swapped. Accepting 'd' as
                   // well ends the wait at once on a refusal.
                   return (r.kind == 'C' || r.kind == 'd') && r.callFrom == remote &&
                          r.callTo == own;
               },
               f) &&
           f.kind == 'C';
}

bool AgwTestClient::joinNode(const Text& own, const Text& node) {
    if (!registerCall(own) || !connectTo(own, node)) return false;
    return data(node, own).find(node) != Text::npos;
}

bool AgwTestClient::askVersion(int timeoutMs) {
    return send('R') && waitFor('R', timeoutMs).has_value();
}

bool AgwTestClient::registerCall(const Text& call, int timeoutMs) {
    if (!send('X', call)) return false;
    auto answer = waitFor('X', timeoutMs, call);
    return answer && answer->data.size() == 1 && answer->data[0] == '\x01';
}

long AgwTestClient::outstanding(const Text& own, const Text& remote, int timeoutMs) {
    if (!send('Y', own, remote)) return -1;
    // Unlike the answer to 'C', this one carries the calls in the same order as the question.
    auto answer = waitFor('Y', timeoutMs, own, remote);
    if (!answer || answer->data.size() < 4) return -1;
    return static_cast<long>(agwReadUint32(answer->data, 0));
}

// Asks at least once, then about every 100 ms; a question left unanswered for 2 seconds ends it
// with false.
bool AgwTestClient::drain(const Text& own, const Text& remote, int timeoutMs) {
    int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        long n = outstanding(own, remote, 2000);
        if (n == 0) return true;
        if (n < 0 || nowMs() >= deadline) return false;
        timespec pause{0, 100'000'000};
        nanosleep(&pause, nullptr);
    }
}

Text describeAgwFrame(const AgwFrame& frame) {
    Text out = "'";
    out.push_back(frame.kind);
    out += "' " + frame.callFrom + ">" + frame.callTo + " ";
    for (char ch : frame.data) {
        // char may be signed, so without the cast bytes from 0x80 up would be negative and print
        // wrongly.
        uint8_t c = static_cast<uint8_t>(ch);
        if (c >= 32 && c < 127) {
            out.push_back(ch);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<0x%02x>", c);
            out += hex;
        }
    }
    return out;
}
