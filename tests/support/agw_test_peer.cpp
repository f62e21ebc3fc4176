// The TNC played by the tests; see agw_test_peer.h.
#include "tests/support/agw_test_peer.h"

#include <netinet/tcp.h>

#include <chrono>

#include "console/clock.h"

namespace {

// send may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL turns a write
// to a closed connection into an error return where SIGPIPE would end the test program. On an
// error the rest is dropped without a word; serve finds the closed connection at its next read.
void writeAllTo(int fd, const Text& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

AgwFrame agwFrame(char kind, const Text& from, const Text& to, const Text& data) {
    AgwFrame f;
    f.kind = kind;
    f.callFrom = from;
    f.callTo = to;
    f.data = data;
    return f;
}

// In scripted mode no thread is started, so the listener is left to accept() and the test.
AgwTestPeer::AgwTestPeer(Answers answers) {
    if (answers == Answers::automatic) thread_ = std::thread([this] { run(); });
}

// run and serve look at stop_ between waits of at most 10 ms, so the join is short. It must come
// before the members go, since the thread uses them.
AgwTestPeer::~AgwTestPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void AgwTestPeer::setConnect(const Text& call, const Text& how) {
    std::lock_guard<std::mutex> lock(mutex_);
    connects_[call] = how;
}

std::vector<AgwFrame> AgwTestPeer::frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

// Goes through frames(), which locks and copies. Taking mutex_ here as well would deadlock, as it
// is not recursive.
std::vector<AgwFrame> AgwTestPeer::frames(char kind) {
    std::vector<AgwFrame> out;
    for (const AgwFrame& f : frames()) {
        if (f.kind == kind) out.push_back(f);
    }
    return out;
}

Text AgwTestPeer::data() {
    Text out;
    for (const AgwFrame& f : frames('D')) out += f.data;
    return out;
}

// Only queues the bytes; serve writes them on its next round. run empties the queue when a
// connection comes in, so what is queued before that is lost.
void AgwTestPeer::sendRaw(const Text& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    outbox_ += bytes;
}

void AgwTestPeer::send(const AgwFrame& f) {
    sendRaw(encodeAgwFrame(f));
}

bool AgwTestPeer::waitFor(char kind, size_t count, int ms) {
    int64_t until = monotonicMilliseconds() + ms;
    while (monotonicMilliseconds() < until) {
        if (frames(kind).size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool AgwTestPeer::accept(int timeoutMs) {
    int fd = listener_.accept(timeoutMs);
    if (fd < 0) return false;
    // Without TCP_NODELAY small frames could be held back until earlier ones are acknowledged,
    // which would upset the timing of a test.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    agw.adopt(fd);
    return true;
}

bool AgwTestPeer::takeRegistrations(const std::vector<Text>& calls, char answer) {
    for (size_t i = 0; i < calls.size(); ++i) {
        auto x = agw.waitFor('X', 5000);
        if (!x) return false;
        bool known = false;
        for (const Text& c : calls) known = known || c == x->callFrom;
        // A call outside the list ends the exchange before anything is answered.
        if (!known) return false;
        agw.send('X', x->callFrom, "", Text(1, answer));
    }
    return true;
}

void AgwTestPeer::stationConnects(const Text& station, const Text& node) {
    // The closing NUL is added by count, because a literal converted to Text would end at it.
    agw.send('C', station, node, "*** CONNECTED To Station " + station + "\r" + Text(1, '\0'));
}

void AgwTestPeer::stationSends(const Text& station, const Text& node, const Text& data) {
    agw.send('D', station, node, data, kAgwPidText);
}

void AgwTestPeer::answer(const AgwFrame& f) {
    Text r;
    // The calls are swapped: a frame from A to B is answered as one from B to A. The length 2
    // keeps the NUL after the carriage return.
    auto status = [&](char kind, const Text& text) {
        r += encodeAgwFrame(agwFrame(kind, f.callTo, f.callFrom, text + Text("\r\0", 2)));
    };
    switch (f.kind) {
        case 'R': {
            if (!answerVersion) return;
            AgwFrame v = agwFrame('R', "", "", agwUint32(2005) + agwUint32(127));
            r = encodeAgwFrame(v);
            break;
        }
        case 'X':
            r = encodeAgwFrame(agwFrame('X', f.callFrom, "", Text(1, '\1')));
            break;
        case 'Y':
            r = encodeAgwFrame(agwFrame('Y', f.callFrom, f.callTo, agwUint32(outstanding)));
            break;
        case 'd':
            status('d', "*** DISCONNECTED From Station " + f.callTo);
            break;
        case 'C': {
            Text how = "none";
            {
                // The lock is held just for the lookup, as it is taken again below. A call with no
                // entry keeps "none", matches no branch and gets no answer.
                std::lock_guard<std::mutex> lock(mutex_);
                if (connects_.count(f.callTo)) how = connects_.at(f.callTo);
            }
            if (how == "ok") status('C', "*** CONNECTED With Station " + f.callTo);
            if (how == "busy") status('d', "*** " + f.callTo + " BUSY");
            if (how == "retry") status('d', "*** DISCONNECTED RETRYOUT With " + f.callTo);
            if (how == "later") {
                Text text = "*** CONNECTED With Station " + f.callTo + Text("\r\0", 2);
                std::lock_guard<std::mutex> lock(mutex_);
                // Only noted with its due time; serve moves it to outbox_ once 200 ms have passed.
                later_.push_back(
                    {monotonicMilliseconds() + 200, agwFrame('C', f.callTo, f.callFrom, text)});
            }
            break;
        }
        default:
            break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    outbox_ += r;
}

// Each round queues the delayed frames that are due, writes outbox_, then waits up to 5 ms for
// input, so that queued bytes, stop_ and drop_ are noticed even when the client is silent.
void AgwTestPeer::serve(int fd) {
    AgwDecoder decoder;
    while (!stop_ && !drop_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            int64_t now = monotonicMilliseconds();
            for (auto it = later_.begin(); it != later_.end();) {
                if (it->first <= now) {
                    outbox_ += encodeAgwFrame(it->second);
                    it = later_.erase(it);
                } else {
                    ++it;
                }
            }
            if (!outbox_.empty()) {
                Text out;
                out.swap(outbox_);
                writeAllTo(fd, out);
            }
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) != 1) continue;
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        decoder.feed(buf, static_cast<size_t>(n));
        AgwFrame f;
        // One read may bring several frames or part of one, so the decoder is emptied before the
        // next read.
        while (decoder.next(f) == AgwDecoder::Result::frame) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Recorded before it is answered: a client that has the answer can rely on the
                // frame being in frames().
                frames_.push_back(f);
            }
            answer(f);
        }
    }
    close(fd);
    // Cleared so that the next connection is not closed at once.
    drop_ = false;
}

void AgwTestPeer::run() {
    while (!stop_) {
        int fd = listener_.accept(10);
        if (fd < 0) continue;
        ++connections_;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Answers left over from the last client must not reach the new one. frames_ is kept,
            // so it spans connections.
            outbox_.clear();
        }
        serve(fd);
    }
}
