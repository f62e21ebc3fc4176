// agw:HOST:PORT: the driver as a TNC in terminal mode (agw_terminal.h) on top
// of an AGWPE TCP connection: a soundcard modem such as Direwolf, a node
// program's AGW port, or crnode. This file owns the socket: the version
// query that tells a TNC is there, the frames both ways, and reaching the TNC
// again when it goes away.
//
// Frames the TNC sends on its own may arrive between a request and its
// answer; each frame is handed to the terminal, which sorts them by kind and
// callsigns. Received text waits in a bounded buffer: while it is full, no
// further frame is taken from the socket.
//
// The connection to the TNC (the link on it is the terminal's, agw_terminal.h):
//
//   state       event                              action                       next
//   closed      present(): connect and 'R' answer  poll source added            up
//               within 2 s
//   closed      present(): no connect or answer    (present() is false)         closed
//   up          read or write fails, a bad frame,  close, terminal's link       waiting
//               hang-up with no room to read       ends, "*** TNC LOST"
//   waiting     the pause is over: connect begun   -                            connecting
//   waiting     the pause is over: connected       send 'R'                     greeting
//   waiting     the pause is over: connect failed  a longer pause               waiting
//   connecting  connected                          send 'R'                     greeting
//   connecting  fails, or 2 s gone                 close, a longer pause        waiting
//   greeting    'R' answer                         "*** TNC RESTORED", own call  up
//                                                  registered again, pause back
//                                                  to the first
//   greeting    fails, or 2 s gone                 close, a longer pause        waiting
//   up          shutdown()                         let the TNC send what it     closed
//                                                  holds (0.5 s), 'd', close
#include <poll.h>

#include <cerrno>

#include "console/clock.h"
#include "console/wait.h"
#include "link/agw_terminal.h"
#include "link/backends.h"
#include "link/byte_queue.h"
#include "link/reconnect.h"
#include "link/retry_pause.h"
#include "link/tcp_socket.h"

namespace {

constexpr int kGreetingMs = 2000;
// The way out stays within a second, however the TNC answers.
constexpr int kShutdownDrainMs = 500;
constexpr int kShutdownWriteMs = 250;
constexpr size_t kWireLimit = 16 * 1024;
constexpr size_t kDecoderLimit = 2 * (kAgwHeaderSize + kAgwMaxDataLength);
constexpr size_t kReadBudget = 256 * 1024;
constexpr size_t kReadChunk = 16 * 1024;

Text versionQuery() {
    return agwFrameBytes('R', Text(), Text());
}

class AgwBackend : public DriverBackend, public PollSource {
  public:
    AgwBackend(const Text& host, int port) : host_(host), port_(port) {}
    ~AgwBackend() override {
        removePollSource(this);
        closeTcp(fd_);
    }

    bool present() override;
    Text failure() const override { return failure_; }
    bool status() override { return !received_.empty(); }
    uint8_t getCharacter() override { return received_.empty() ? 0 : received_.take(); }
    uint16_t boundaries() override { return received_.boundaries(); }
    uint16_t connection() override { return received_.marked(); }
    void sendCharacter(uint8_t code) override {
        size_t before = wire_.pending();
        terminal_.take(code, monotonicMilliseconds());
        if (wire_.pending() != before) writeWire();
    }
    bool ready() override;
    void service() override;
    void shutdown() override;
    bool saysLinkChanges() const override { return true; }

    int pollFd() const override {
        return state_ == State::closed || state_ == State::waiting ? -1 : fd_;
    }
    short pollEvents() const override;
    void pollReady(short revents) override;
    int64_t pollDeadline() const override {
        return state_ == State::up       ? terminal_.deadline()
               : state_ == State::closed ? -1
                                         : deadline_;
    }

  private:
    enum class State { closed, connecting, greeting, up, waiting };
    Text host_;
    int port_;
    TcpAddress address_;
    State state_ = State::closed;
    int fd_ = -1;
    int64_t deadline_ = -1;
    RetryPause pause_;
    ReceiveBuffer received_;
    ByteQueue wire_;
    AgwDecoder decoder_;
    AgwFrame held_;
    bool hasHeld_ = false;
    bool starting_ = false;  // present() greets the TNC
    Text failure_;           // why present() answered no
    AgwTerminal terminal_{wire_.bytes(), received_};

    bool canRead() const { return !hasHeld_ && decoder_.buffered() < kDecoderLimit; }
    void writeWire();
    void pump(int64_t now);
    bool readSome(size_t& budget);
    void takeFrames(int64_t now);
    void lost();
    void drop();
    void retryLater(int64_t now);
    void attempt(int64_t now);
    void greet(int64_t now);
    void restored();
    // Blocks up to ms for the socket (reading, and writing when frames wait).
    void waitSocket(int64_t ms);
};

bool AgwBackend::present() {
    if (state_ != State::closed) return true;
    if (!resolveTcpAddress(host_, port_, address_)) {
        failure_ = "nome " + host_ + " non risolto";
        return false;
    }
    fd_ = connectTcpWithin(address_, kGreetingMs);
    if (fd_ < 0) {
        failure_ = socketFailure();
        return false;
    }
    int64_t until = monotonicMilliseconds() + kGreetingMs;
    wire_.clear();
    wire_.bytes() = versionQuery();
    state_ = State::greeting;
    starting_ = true;
    while (state_ == State::greeting && monotonicMilliseconds() < until) {
        waitSocket(until - monotonicMilliseconds());
        if (state_ == State::greeting) pump(monotonicMilliseconds());
    }
    starting_ = false;
    if (state_ != State::up) {
        failure_ = "la porta risponde, ma non come un TNC AGW";
        drop();
        state_ = State::closed;
        return false;
    }
    addPollSource(this);
    return true;
}

bool AgwBackend::ready() {
    int64_t now = monotonicMilliseconds();
    if (state_ == State::up) {
        writeWire();
        if (wire_.pending() >= kWireLimit) return false;
    }
    bool answer = terminal_.ready(now);
    if (state_ == State::up) writeWire();
    return answer;
}

void AgwBackend::service() {
    int64_t now = monotonicMilliseconds();
    if (state_ == State::up) {
        writeWire();
        if (state_ == State::up) pump(now);
        if (state_ == State::up) {
            terminal_.tick(now);
            writeWire();
        }
    } else if (state_ == State::connecting || state_ == State::greeting) {
        pollfd p{fd_, pollEvents(), 0};
        if (poll(&p, 1, 0) != 1) p.revents = 0;
        if (p.revents != 0 || now >= deadline_) pollReady(p.revents);
    } else if (state_ == State::waiting && now >= deadline_) {
        pollReady(0);
    }
}

void AgwBackend::shutdown() {
    removePollSource(this);
    if (state_ == State::up) {
        int64_t until = monotonicMilliseconds() + kShutdownDrainMs;
        bool asked = false;
        int64_t nextAsk = 0;
        // Let the TNC send what it holds: a disconnect throws away unsent data.
        while (state_ == State::up && terminal_.linkUp()) {
            int64_t now = monotonicMilliseconds();
            if (now >= until) break;
            if (!terminal_.answerPending()) {
                if (asked && terminal_.outstanding() == 0) break;
                if (now >= nextAsk) {
                    terminal_.queryOutstanding(now);
                    asked = true;
                    nextAsk = now + 100;
                }
            }
            writeWire();
            waitSocket(50);
            received_.clear();  // nobody reads it any more; it must not block the answer
            if (state_ == State::up) pump(monotonicMilliseconds());
        }
        if (state_ == State::up) terminal_.disconnectNow(monotonicMilliseconds());
        int64_t writeUntil = monotonicMilliseconds() + kShutdownWriteMs;
        writeWire();
        while (state_ == State::up && !wire_.empty() && monotonicMilliseconds() < writeUntil) {
            waitSocket(writeUntil - monotonicMilliseconds());
            writeWire();
        }
    }
    drop();
    state_ = State::closed;
}

short AgwBackend::pollEvents() const {
    if (state_ == State::connecting) return POLLOUT;
    short events = canRead() ? POLLIN : 0;
    if (!wire_.empty()) events |= POLLOUT;
    return events;
}

void AgwBackend::pollReady(short revents) {
    int64_t now = monotonicMilliseconds();
    switch (state_) {
        case State::up:
            if (revents & (POLLERR | POLLNVAL)) return lost();
            if (revents & POLLOUT) writeWire();
            if (state_ == State::up && (revents & (POLLIN | POLLHUP))) pump(now);
            // A hang-up with no room to read would wake every wait at once.
            if (state_ == State::up && (revents & POLLHUP) && !canRead()) return lost();
            if (state_ == State::up) {
                terminal_.tick(now);
                writeWire();
            }
            return;
        case State::connecting:
            if (revents & (POLLOUT | POLLERR | POLLHUP)) {
                if (finishTcpConnect(fd_)) return greet(now);
                return retryLater(now);
            }
            if (now >= deadline_) retryLater(now);
            return;
        case State::greeting:
            if (revents & (POLLERR | POLLNVAL)) return retryLater(now);
            if (revents & POLLOUT) writeWire();
            if (state_ == State::greeting && (revents & (POLLIN | POLLHUP))) pump(now);
            if (state_ == State::greeting && now >= deadline_) retryLater(now);
            return;
        case State::waiting:
            if (now >= deadline_) attempt(now);
            return;
        case State::closed:
            return;
    }
}

void AgwBackend::writeWire() {
    if (fd_ < 0) return;
    if (wire_.writeWith([this](const char* b, size_t n) { return tcpSend(fd_, b, n); }) < 0) lost();
}

void AgwBackend::pump(int64_t now) {
    size_t budget = kReadBudget;
    takeFrames(now);
    while ((state_ == State::up || state_ == State::greeting) && canRead() && budget > 0) {
        if (!readSome(budget)) return;
        takeFrames(now);
    }
}

// One read into the decoder; false when nothing came (or the TNC is gone).
bool AgwBackend::readSome(size_t& budget) {
    char chunk[kReadChunk];
    size_t want = kDecoderLimit - decoder_.buffered();
    if (want > kReadChunk) want = kReadChunk;
    if (want > budget) want = budget;
    long n = tcpReceive(fd_, chunk, want);
    if (n < 0) {
        lost();
        return false;
    }
    if (n == 0) return false;
    decoder_.feed(chunk, static_cast<size_t>(n));
    budget -= static_cast<size_t>(n);
    return true;
}

void AgwBackend::takeFrames(int64_t now) {
    while (state_ == State::up || state_ == State::greeting) {
        if (!hasHeld_) {
            AgwDecoder::Result r = decoder_.next(held_);
            if (r == AgwDecoder::Result::needMore) return;
            if (r == AgwDecoder::Result::bad) return lost();  // not a TNC, or out of step
            hasHeld_ = true;
        }
        if (state_ == State::greeting) {
            hasHeld_ = false;
            if (held_.kind == 'R') restored();
            continue;
        }
        // Data waits in the socket until the program has taken earlier text.
        if (held_.kind == 'D' && held_.data.size() > received_.space()) return;
        hasHeld_ = false;
        terminal_.frame(held_, now);
    }
}

void AgwBackend::lost() {
    int64_t now = monotonicMilliseconds();
    if (starting_) {
        // The start's own greeting failed: present() says so.
        drop();
        state_ = State::closed;
        return;
    }
    if (state_ != State::up) return retryLater(now);
    drop();
    terminal_.tncLost();
    received_.markBoundary();
    received_.appendNotice("*** TNC LOST");
    state_ = State::waiting;
    deadline_ = now + pause_.next();
}

void AgwBackend::drop() {
    closeTcp(fd_);
    fd_ = -1;
    decoder_.clear();
    hasHeld_ = false;
    wire_.clear();
}

void AgwBackend::retryLater(int64_t now) {
    drop();
    state_ = State::waiting;
    deadline_ = now + pause_.next();
}

void AgwBackend::attempt(int64_t now) {
    switch (reconnectTcp(address_, fd_, now + kGreetingMs, deadline_)) {
        case ConnectStart::done:
            return greet(now);
        case ConnectStart::pending:
            state_ = State::connecting;
            return;
        case ConnectStart::failed:
            return retryLater(now);
    }
}

void AgwBackend::greet(int64_t now) {
    state_ = State::greeting;
    deadline_ = now + kGreetingMs;
    wire_.clear();
    wire_.bytes() = versionQuery();
    writeWire();
}

void AgwBackend::restored() {
    state_ = State::up;
    deadline_ = -1;
    pause_.reset();
    if (starting_) return;
    received_.markBoundary();
    received_.appendNotice("*** TNC RESTORED");
    terminal_.tncRestored();
    writeWire();
}

void AgwBackend::waitSocket(int64_t ms) {
    if (fd_ < 0 || ms <= 0) return;
    pollfd p{fd_, static_cast<short>(POLLIN | (!wire_.empty() ? POLLOUT : 0)), 0};
    if (poll(&p, 1, static_cast<int>(ms)) > 0 && (p.revents & POLLOUT)) writeWire();
}

}  // namespace

std::unique_ptr<DriverBackend> makeAgwBackend(const Text& host, int port) {
    return std::make_unique<AgwBackend>(host, port);
}
