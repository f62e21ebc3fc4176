// Test peers for the backends: a TCP listener on an ephemeral loopback port,
// an AGW TNC written for the tests (it answers like crnode and Direwolf), and
// a poll loop with a bound.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "console/clock.h"
#include "link/agw_frame.h"
#include "link/driver.h"

// A listening socket on 127.0.0.1 and a port the system chose (or `port`:
// an endpoint that comes back where it was).
class TcpListener {
  public:
    explicit TcpListener(int port = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 8);
        socklen_t length = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    ~TcpListener() { closeListener(); }
    int port() const { return port_; }
    // A connection that came in within ms, or -1.
    int accept(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || poll(&p, 1, ms) != 1) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    void closeListener() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on which nothing listens (for a while, at least).
inline int closedPort() {
    TcpListener l;
    return l.port();
}

inline void writeAll(int fd, const Text& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Reads from fd until `count` bytes came or ms passed.
inline Text readBytes(int fd, size_t count, int ms = 5000) {
    Text got;
    int64_t until = monotonicMilliseconds() + ms;
    while (got.size() < count && monotonicMilliseconds() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) != 1) continue;
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Polls the driver (a few milliseconds apart) until done(all text so far) or
// ms passed; gives all the text.
inline Text pollUntil(const std::function<bool(const Text&)>& done, int ms = 5000) {
    Text got;
    int64_t until = monotonicMilliseconds() + ms;
    while (monotonicMilliseconds() < until) {
        got += driverPoll();
        if (done(got)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}

inline std::function<bool(const Text&)> holds(const Text& part) {
    return [part](const Text& t) { return t.find(part) != Text::npos; };
}

inline AgwFrame agwFrame(char kind, const Text& from, const Text& to, const Text& data = Text()) {
    AgwFrame f;
    f.kind = kind;
    f.callFrom = from;
    f.callTo = to;
    f.data = data;
    return f;
}

// A TNC on the AGW port, in a thread of its own. It answers R and X; a C to a
// callsign in `connects` gets what that entry says ("ok": connected, "busy",
// "retry": retries run out, "later": connected after 200 ms, anything else: no
// answer); Y gets `outstanding`; d on a link gets the disconnect answer.
// Every frame it receives is recorded.
class AgwPeer {
  public:
    std::atomic<bool> answerVersion{true};
    std::atomic<uint32_t> outstanding{0};
    void setConnect(const Text& call, const Text& how) {
        std::lock_guard<std::mutex> lock(mutex_);
        connects_[call] = how;
    }

    AgwPeer() : thread_([this] { run(); }) {}
    ~AgwPeer() {
        stop_ = true;
        thread_.join();
    }
    int port() const { return listener_.port(); }

    std::vector<AgwFrame> frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    // The frames of one kind received so far.
    std::vector<AgwFrame> frames(char kind) {
        std::vector<AgwFrame> out;
        for (const AgwFrame& f : frames()) {
            if (f.kind == kind) out.push_back(f);
        }
        return out;
    }
    // All data of the D frames, in order.
    Text data() {
        Text out;
        for (const AgwFrame& f : frames('D')) out += f.data;
        return out;
    }
    // Bytes the TNC sends to its client as they are.
    void sendRaw(const Text& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        outbox_ += bytes;
    }
    void send(const AgwFrame& f) { sendRaw(encodeAgwFrame(f)); }
    // Closes the client's connection (the TNC restarts); the next connect is served.
    void dropClient() { drop_ = true; }
    int connections() const { return connections_; }
    // Waits (bounded) until a frame of that kind arrived.
    bool waitFor(char kind, size_t count = 1, int ms = 5000) {
        int64_t until = monotonicMilliseconds() + ms;
        while (monotonicMilliseconds() < until) {
            if (frames(kind).size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

  private:
    TcpListener listener_;
    std::mutex mutex_;
    std::vector<AgwFrame> frames_;
    Text outbox_;
    std::atomic<bool> stop_{false}, drop_{false};
    std::atomic<int> connections_{0};
    std::vector<std::pair<int64_t, AgwFrame>> later_;
    std::map<Text, Text> connects_{{"NET", "ok"}, {"PONTE", "later"}};
    std::thread thread_;

    void answer(const AgwFrame& f) {
        Text r;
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
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (connects_.count(f.callTo)) how = connects_.at(f.callTo);
                }
                if (how == "ok") status('C', "*** CONNECTED With Station " + f.callTo);
                if (how == "busy") status('d', "*** " + f.callTo + " BUSY");
                if (how == "retry") status('d', "*** DISCONNECTED RETRYOUT With " + f.callTo);
                if (how == "later") {
                    Text text = "*** CONNECTED With Station " + f.callTo + Text("\r\0", 2);
                    std::lock_guard<std::mutex> lock(mutex_);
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

    void serve(int fd) {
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
                    writeAll(fd, out);
                }
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5) != 1) continue;
            char buf[65536];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            decoder.feed(buf, static_cast<size_t>(n));
            AgwFrame f;
            while (decoder.next(f) == AgwDecoder::Result::frame) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    frames_.push_back(f);
                }
                answer(f);
            }
        }
        close(fd);
        drop_ = false;
    }

    void run() {
        while (!stop_) {
            int fd = listener_.accept(10);
            if (fd < 0) continue;
            ++connections_;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                outbox_.clear();
            }
            serve(fd);
        }
    }
};
