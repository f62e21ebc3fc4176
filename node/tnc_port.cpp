// The connection to one TNC: connect, read and write without blocking,
// reach it again after a loss (see tnc_port.h). The sockets themselves are
// link/tcp_socket's.
#include "node/tnc_port.h"

#include <poll.h>

#include <cstdio>
#include <string>

#include "console/clock.h"
#include "link/reconnect.h"

namespace {

// A connect still pending after this many milliseconds is given up by service() and tried again
// after a pause.
constexpr int64_t kConnectMs = 5000;
constexpr size_t kReadChunk = 16 * 1024;
// Bounds one readAll() call so that a busy TNC cannot hold the event loop: 256 KiB is 16 full
// chunks.
constexpr size_t kReadBudget = 256 * 1024;

}  // namespace

// The uplink keeps a reference to the bytes inside wire_, so wire_ must stay declared before
// uplink_ in the class.
TncPort::TncPort(uint32_t id, const Text& host, int port, Network& net,
                 const std::vector<Text>& nodes, int64_t stallMs)
    : name_(host + ":" + std::to_string(port)),
      host_(host),
      port_(port),
      stallMs_(stallMs),
      uplink_(id, net, nodes, wire_.bytes()) {}

TncPort::~TncPort() {
    if (fd_ >= 0) closeTcp(fd_);
}

bool TncPort::resolve(Text& error) {
    if (resolveTcpAddress(host_, port_, address_)) return true;
    error = "crnode: --tnc: nome non risolto: " + name_;
    return false;
}

void TncPort::start(int64_t now) {
    attempt(now);
}

bool TncPort::wantsWrite() const {
    return state_ == State::connecting || (state_ == State::up && !wire_.empty());
}

// While not up, deadline_ holds either the connect's time limit or the end of the retry pause.
// While up, the earlier of the uplink's own deadline and the stall limit counts; a negative uplink
// deadline means none, so the stall limit replaces it.
int64_t TncPort::deadline() const {
    if (state_ != State::up) return deadline_;
    int64_t due = uplink_.deadline();
    if (heldFrames_ && !uplink_.isPaused()) return 0;  // frames that waited go on now
    if (!wire_.empty()) {
        int64_t stall = lastWritten_ + stallMs_;
        if (due < 0 || stall < due) due = stall;
    }
    return due;
}

void TncPort::attempt(int64_t now) {
    // A new socket can get the same descriptor number as the closed one, so the number alone would
    // not show the change.
    ++generation_;
    switch (reconnectTcp(address_, fd_, now + kConnectMs, deadline_)) {
        case ConnectStart::done:
            return connected();
        case ConnectStart::pending:
            state_ = State::connecting;
            return;
        case ConnectStart::failed:
            return lost(now);
    }
}

void TncPort::connected() {
    state_ = State::up;
    deadline_ = -1;
    pause_.reset();
    toldUnreachable_ = false;
    toldRegistered_ = false;
    toldRefused_ = 0;
    std::printf("crnode: TNC %s raggiunto\n", name_.c_str());
    std::fflush(stdout);
    // This only appends the registration frames to wire_; writeWire() sends them, and it sends
    // only in state up, hence the order here.
    uplink_.tncUp();
    writeWire();
}

void TncPort::lost(int64_t now) {
    // Must be read before state_ changes: only a connection that was up has links to end in the
    // network.
    bool wasUp = state_ == State::up;
    if (fd_ >= 0) closeTcp(fd_);
    fd_ = -1;
    decoder_.clear();
    heldFrames_ = false;
    state_ = State::waiting;
    deadline_ = now + pause_.next();
    if (wasUp) {
        uplink_.tncLost();
        std::printf("crnode: TNC %s perso, lo cerco di nuovo\n", name_.c_str());
        std::fflush(stdout);
    } else if (!toldUnreachable_) {
        toldUnreachable_ = true;
        std::printf("crnode: TNC %s non raggiunto, riprovo\n", name_.c_str());
        std::fflush(stdout);
    }
    // The links are gone with the connection: nothing waits for the wire now.
    wire_.clear();
    uplink_.setWireLimit(kTncOutputLimit);
}

void TncPort::ready(bool readable, bool writable, bool failed, int64_t now) {
    switch (state_) {
        case State::connecting:
            if (writable || failed) {
                if (finishTcpConnect(fd_)) return connected();
                return lost(now);
            }
            return;
        case State::up:
            if (writable) writeWire();
            // writeWire() may have lost the connection, so the state is checked again. A failed
            // socket is read too, so that the receive error leads to lost().
            if (state_ == State::up && (readable || failed)) readAll(now);
            if (state_ == State::up) service(now);
            return;
        case State::waiting:
            return;
    }
}

void TncPort::readAll(int64_t now) {
    char chunk[kReadChunk];
    size_t budget = kReadBudget;
    while (budget > 0 && !uplink_.isPaused()) {
        long n = tcpReceive(fd_, chunk, sizeof chunk);
        if (n < 0) return lost(now);
        if (n == 0) break;
        // Clamped because budget is unsigned: with 100 left and 16384 read it becomes 0 instead of
        // wrapping round.
        budget -= static_cast<size_t>(n) < budget ? static_cast<size_t>(n) : budget;
        decoder_.feed(chunk, static_cast<size_t>(n));
        if (!takeFrames(now)) return;
    }
}

bool TncPort::takeFrames(int64_t now) {
    AgwFrame frame;
    // Assumed true until the decoder asks for more bytes. If the uplink pauses first, the flag
    // stays set, and deadline() and service() take up the remaining frames once it resumes.
    heldFrames_ = true;
    while (!uplink_.isPaused()) {
        AgwDecoder::Result r = decoder_.next(frame);
        if (r == AgwDecoder::Result::needMore) {
            heldFrames_ = false;
            break;
        }
        if (r == AgwDecoder::Result::bad) {
            lost(now);  // not a TNC, or out of step
            return false;
        }
        uplink_.frame(frame, now);
        // Carries out what the frame's network callbacks put off before the next frame is looked
        // at.
        uplink_.service(now);
    }
    return true;
}

void TncPort::service(int64_t now) {
    switch (state_) {
        case State::waiting:
            if (!shuttingDown_ && deadline_ >= 0 && now >= deadline_) attempt(now);
            return;
        case State::connecting:
            if (now >= deadline_) lost(now);
            return;
        case State::up:
            // Frames that waited while the uplink was paused.
            if (heldFrames_ && !uplink_.isPaused() && !takeFrames(now)) return;
            uplink_.service(now);
            if (uplink_.isCutOff()) return lost(now);
            writeWire();
            if (state_ != State::up) return;
            // With a stall time of 60000 and the last progress at 10000, the connection is dropped
            // from 70000 on if bytes still wait.
            if (!wire_.empty() && now - lastWritten_ >= stallMs_) return lost(now);
            report();
            return;
    }
}

void TncPort::report() {
    if (!toldRegistered_ && uplink_.registered()) {
        toldRegistered_ = true;
        std::printf("crnode: TNC %s: nodi registrati, in aria\n", name_.c_str());
        std::fflush(stdout);
    }
    // toldRefused_ counts the entries already printed, so each refusal is told once per
    // connection.
    while (toldRefused_ < uplink_.refused().size()) {
        std::printf("crnode: TNC %s ha rifiutato il nominativo del nodo %s\n", name_.c_str(),
                    uplink_.refused()[toldRefused_].c_str());
        ++toldRefused_;
        std::fflush(stdout);
    }
}

void TncPort::writeWire() {
    bool wasWaiting = !wire_.empty();
    if (fd_ >= 0 && state_ == State::up) {
        long n = wire_.writeWith([this](const char* b, size_t c) { return tcpSend(fd_, b, c); });
        if (n < 0) return lost(monotonicMilliseconds());
        if (n > 0) wasWaiting = false;
    }
    // The stall clock restarts when bytes went out or none were waiting on entry; if bytes waited
    // and none went, it keeps running.
    if (!wasWaiting) lastWritten_ = monotonicMilliseconds();
    // The uplink compares the buffer's whole size with the limit, so the written part is added:
    // with 300000 written, the limit is 1348576.
    if (state_ == State::up) uplink_.setWireLimit(wire_.written() + kTncOutputLimit);
}

void TncPort::beginShutdown() {
    shuttingDown_ = true;
    uplink_.beginShutdown();
}

void TncPort::disconnectAll() {
    if (state_ != State::up) return;
    uplink_.disconnectAll(monotonicMilliseconds());
    // The disconnect frames are only queued until this call.
    writeWire();
}

void TncPort::close(int64_t writeMs) {
    int64_t until = monotonicMilliseconds() + writeMs;
    writeWire();
    while (state_ == State::up && !wire_.empty() && monotonicMilliseconds() < until) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(until - monotonicMilliseconds()));
        writeWire();
    }
    if (fd_ >= 0) closeTcp(fd_);
    fd_ = -1;
    state_ = State::waiting;
    // Without a deadline service() never attempts again, even if a failed write above had set a
    // retry time.
    deadline_ = -1;
}
