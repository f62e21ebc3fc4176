#include "link/stream_backend.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/clock.h"

namespace {
constexpr size_t kReadChunk = 16 * 1024;
// What the endpoint is given on the way out: ALT-X ends a program within a
// second even when the far end has stopped taking data.
constexpr int kShutdownMs = 400;

// Waits until fd is writable or the time is up; false when it is not writable.
bool waitWritable(int fd, int64_t until) {
    for (;;) {
        // Worked out anew on each round, so interrupting signals do not lengthen the wait.
        int64_t left = until - monotonicMilliseconds();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        return n == 1 && (p.revents & POLLOUT);
    }
}
}  // namespace

StreamBackend::~StreamBackend() {
    // Taken out first, so that the wait loop no longer refers to an object being destroyed.
    removePollSource(this);
    if (fd_ >= 0) closeEndpoint(fd_);
}

bool StreamBackend::present() {
    if (started_) return state_ != State::closed;
    if (!prepare()) return false;
    int fd = -1;
    Open r = openEndpoint(fd);
    if (r == Open::failed) return false;
    if (r == Open::pending) {
        bool writable = waitWritable(fd, monotonicMilliseconds() + kOpenTimeoutMs);
        // finishOpen() is asked either way: a refusal shows as an error, not
        // as writable, and it tells the reason.
        failedBecause("nessuna risposta entro 2 secondi");
        if (!finishOpen(fd) || !writable) {
            closeEndpoint(fd);
            return false;
        }
    }
    fd_ = fd;
    state_ = State::open;
    started_ = true;
    addPollSource(this);
    return true;
}

void StreamBackend::sendCharacter(uint8_t code) {
    if (state_ == State::closed) return;
    if (state_ != State::open) {
        if (refusing_) return;
        if (queued_.pending() >= kKeptLimit) {
            // The whole text is refused, also what of it was kept already.
            Text& bytes = queued_.bytes();
            // Cuts the queue back to where this text began. With 65500 bytes kept, a text of 100
            // characters gets 36 in; the 37th finds 65536, the queue shrinks to 65500 again, one
            // notice is added and the remaining 63 characters are ignored.
            bytes.resize(textStarts_.empty() ? bytes.size() : textStarts_.back());
            refusing_ = true;
            received_.appendNotice(kNotSentNotice);
            return;
        }
    }
    queued_.bytes().push_back(static_cast<char>(code));
}

bool StreamBackend::ready() {
    // Writing first means that only bytes the endpoint cannot take now count against kSendLimit.
    if (state_ == State::open) writeQueued();
    if (state_ == State::open && queued_.pending() >= kSendLimit) return false;
    // A text starts here (while lost, it is kept if it fits).
    if (textStarts_.empty() || textStarts_.back() != queued_.bytes().size()) {
        textStarts_.push_back(queued_.bytes().size());
    }
    // A refusal covers one text only; the next one is tried afresh.
    refusing_ = false;
    return true;
}

void StreamBackend::service() {
    if (state_ == State::open) {
        writeQueued();
        if (state_ == State::open) readAvailable();
    } else if (state_ == State::opening) {
        pollfd p{fd_, POLLOUT, 0};
        // Clears revents when poll reports nothing or fails, leaving only the deadline to decide.
        if (poll(&p, 1, 0) != 1) p.revents = 0;
        if (p.revents != 0 || monotonicMilliseconds() >= deadline_) pollReady(p.revents);
    } else if (state_ == State::waiting && monotonicMilliseconds() >= deadline_) {
        pollReady(0);
    }
}

void StreamBackend::shutdown() {
    removePollSource(this);
    if (state_ == State::open) {
        int64_t until = monotonicMilliseconds() + kShutdownMs;
        writeQueued();
        // One deadline covers all rounds, so a slow endpoint gets kShutdownMs in total and not per
        // write. If the endpoint is lost meanwhile, the state test ends the loop before fd_ is
        // used again.
        while (state_ == State::open && !queued_.empty() && waitWritable(fd_, until)) {
            writeQueued();
        }
    }
    if (fd_ >= 0) closeEndpoint(fd_);
    fd_ = -1;
    // Also overrides the waiting state that a loss during the last writes would leave, so no
    // reconnection follows.
    state_ = State::closed;
}

short StreamBackend::pollEvents() const {
    if (state_ == State::opening) return POLLOUT;
    short events = 0;
    // With no room left, input is not asked for; otherwise unread data would end each wait
    // immediately.
    if (received_.space() > 0) events |= POLLIN;
    if (!queued_.empty()) events |= POLLOUT;
    return events;
}

void StreamBackend::pollReady(short revents) {
    int64_t now = monotonicMilliseconds();
    switch (state_) {
        case State::open:
            if (revents & (POLLERR | POLLNVAL)) return lost();
            if (revents & POLLOUT) writeQueued();
            if (state_ == State::open && (revents & (POLLIN | POLLHUP))) readAvailable();
            // A hang-up with no room to read would wake every wait at once.
            if (state_ == State::open && (revents & POLLHUP) && received_.space() == 0) lost();
            return;
        case State::opening:
            if (revents & (POLLOUT | POLLERR | POLLHUP)) {
                // When finishOpen refuses, control falls through to the close below, just as it
                // does when the deadline has passed.
                if (finishOpen(fd_)) return opened();
            } else if (now < deadline_) {
                return;
            }
            closeEndpoint(fd_);
            fd_ = -1;
            state_ = State::waiting;
            deadline_ = now + pause_.next();
            return;
        case State::waiting:
            if (now >= deadline_) attempt();
            return;
        case State::closed:
            return;
    }
}

int64_t StreamBackend::pollDeadline() const {
    return state_ == State::opening || state_ == State::waiting ? deadline_ : -1;
}

void StreamBackend::readAvailable() {
    char chunk[kReadChunk];
    while (received_.space() > 0) {
        size_t want = received_.space() < kReadChunk ? received_.space() : kReadChunk;
        long n = readSome(fd_, chunk, want);
        if (n < 0) return lost();
        if (n == 0) return;
        received_.append(chunk, static_cast<size_t>(n));
    }
}

void StreamBackend::writeQueued() {
    // A negative result means the endpoint is gone; the bytes not yet written stay queued for
    // lost() to sort out.
    if (queued_.writeWith([this](const char* b, size_t n) { return writeSome(fd_, b, n); }) < 0) {
        return lost();
    }
    // A start is dropped once the following text has been reached: with starts 0, 10 and 25 and 12
    // bytes written, 0 goes and 10 stays in front, as the text at 10 is only partly out.
    if (queued_.empty()) textStarts_.clear();
    while (textStarts_.size() >= 2 && textStarts_[1] <= queued_.written()) textStarts_.pop_front();
}

void StreamBackend::lost() {
    closeEndpoint(fd_);
    fd_ = -1;
    // A text the loss cut short goes out again whole: its start went to an
    // endpoint that is gone.
    size_t keepFrom = queued_.written();
    if (!textStarts_.empty() && textStarts_.front() < keepFrom) keepFrom = textStarts_.front();
    queued_.rewind(keepFrom);
    for (size_t& at : textStarts_) at -= keepFrom;
    refusing_ = false;
    received_.markBoundary();
    received_.appendNotice("*** TNC LOST");
    state_ = State::waiting;
    deadline_ = monotonicMilliseconds() + pause_.next();
}

void StreamBackend::attempt() {
    int fd = -1;
    Open r = openEndpoint(fd);
    int64_t now = monotonicMilliseconds();
    if (r == Open::failed) {
        // Successive failures wait 250, 500, 1000 ms and so on, up to 8000.
        deadline_ = now + pause_.next();
        return;
    }
    fd_ = fd;
    if (r == Open::done) return opened();
    state_ = State::opening;
    deadline_ = now + kOpenTimeoutMs;
}

void StreamBackend::opened() {
    state_ = State::open;
    deadline_ = -1;
    pause_.reset();
    received_.markBoundary();
    received_.appendNotice("*** TNC RESTORED");
    writeQueued();
}

void StreamBackend::closeEndpoint(int fd) {
#ifdef _WIN32
    // On Windows every endpoint is a socket (serial: through a socket pair).
    if (fd >= 0) closesocket(static_cast<SOCKET>(fd));
#else
    if (fd >= 0) close(fd);
#endif
}
