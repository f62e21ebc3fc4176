// Test support for crnode: a raw AGW client over a blocking socket with
// timeouts, and a node server run in-process on a free port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "link/agw_frame.h"
#include "node/server.h"

// crnode on 127.0.0.1 and a free port, serving from its own thread.
class TestNode {
  public:
    explicit TestNode(NodeOptions options = {}) : server_(withFreePort(options)) {
        Text error;
        opened_ = server_.open(error);
        if (opened_) thread_ = std::thread([this] { server_.run(); });
    }
    ~TestNode() { shutDown(); }
    // Ends the server (links told) and waits for its thread.
    void shutDown() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    bool opened() const { return opened_; }
    uint16_t port() const { return server_.port(); }

  private:
    static NodeOptions withFreePort(NodeOptions options) {
        options.listenHost = "127.0.0.1";
        options.listenPort = 0;
        if (options.nodes.empty()) options.nodes.push_back("NET");
        return options;
    }
    NodeServer server_;
    bool opened_ = false;
    std::thread thread_;
};

// True once `check` holds, trying for a few seconds (for what another
// connection's frames change, which the node may handle in any order).
inline bool eventually(const std::function<bool()>& check,
                       std::chrono::seconds within = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Sends R and waits for its answer: everything sent before has been handled.
class RawAgwClient;
bool roundTrip(RawAgwClient& c);

// One AGW client. Frames that arrive are kept in order until a test takes them.
class RawAgwClient {
  public:
    static constexpr auto kWait = std::chrono::seconds(5);

    // `receiveBuffer`: a small socket receive buffer (bytes) for a slow reader; 0 the default.
    explicit RawAgwClient(uint16_t port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawAgwClient() { close(); }
    RawAgwClient(const RawAgwClient&) = delete;
    RawAgwClient& operator=(const RawAgwClient&) = delete;

    bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Writes raw bytes (all of them).
    bool sendRaw(const Text& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (w <= 0) return false;
            done += static_cast<size_t>(w);
        }
        return true;
    }
    bool send(char kind, const Text& from = "", const Text& to = "", const Text& data = "",
              uint8_t port = 0) {
        AgwFrame f;
        f.kind = kind;
        f.port = port;
        f.pid = kind == 'D' ? 0xF0 : 0;
        f.callFrom = from;
        f.callTo = to;
        f.data = data;
        return sendRaw(encodeAgwFrame(f));
    }

    // The first frame (oldest first) that `match` accepts, waiting up to kWait.
    // False when none came.
    bool expect(const std::function<bool(const AgwFrame&)>& match, AgwFrame& out) {
        auto deadline = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
                if (match(*it)) {
                    out = *it;
                    backlog_.erase(it);
                    return true;
                }
            }
            if (!readSome(deadline)) return false;
        }
    }
    // The first frame of `kind` between `from` and `to`.
    bool expect(char kind, const Text& from, const Text& to, AgwFrame& out) {
        return expect(
            [&](const AgwFrame& f) {
                return f.kind == kind && f.callFrom == from && f.callTo == to;
            },
            out);
    }
    // The data of the next 'D' from `from` to `to`, or "<none>".
    Text data(const Text& from, const Text& to) {
        AgwFrame f;
        return expect('D', from, to, f) ? f.data : Text("<none>");
    }
    // Connected data from `from` to `to` until `count` bytes have come.
    Text dataBytes(const Text& from, const Text& to, size_t count) {
        Text all;
        AgwFrame f;
        while (all.size() < count && expect('D', from, to, f)) all += f.data;
        return all;
    }
    // True when the node closes this connection within kWait (frames that
    // come first are kept).
    bool closedByNode() { return closedByNodeWithin(kWait); }
    bool closedByNodeWithin(std::chrono::milliseconds wait) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (readSome(deadline)) {
        }
        return eof_;
    }

    // Registers `call`; true when the node says ok.
    bool registerCall(const Text& call) {
        send('X', call);
        AgwFrame f;
        return expect([&](const AgwFrame& r) { return r.kind == 'X' && r.callFrom == call; }, f) &&
               f.data == Text(1, '\1');
    }
    // Connects `own` to `remote`; true when the CONNECTED frame comes.
    bool connectTo(const Text& own, const Text& remote) {
        send('C', own, remote);
        AgwFrame f;
        return expect(
                   [&](const AgwFrame& r) {
                       return (r.kind == 'C' || r.kind == 'd') && r.callFrom == remote &&
                              r.callTo == own;
                   },
                   f) &&
               f.kind == 'C';
    }
    // Registers `own` and connects it to node `node`, taking the greeting.
    bool joinNode(const Text& own, const Text& node) {
        if (!registerCall(own) || !connectTo(own, node)) return false;
        return data(node, own).find(node) != Text::npos;
    }
    // Outstanding frames on the link own->remote, as 'Y' reports them.
    uint32_t outstanding(const Text& own, const Text& remote) {
        send('Y', own, remote);
        AgwFrame f;
        if (!expect('Y', own, remote, f)) return 0xFFFFFFFF;
        return agwReadUint32(f.data, 0);
    }

  private:
    // Reads what is there (waiting until `deadline`); false on timeout or end.
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        if (fd_ < 0 || eof_) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[65536];
        ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        if (r <= 0) {
            eof_ = true;
            return false;
        }
        decoder_.feed(buf, static_cast<size_t>(r));
        AgwFrame f;
        while (decoder_.next(f) == AgwDecoder::Result::frame) backlog_.push_back(f);
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    AgwDecoder decoder_;
    std::deque<AgwFrame> backlog_;
};

inline bool roundTrip(RawAgwClient& c) {
    c.send('R');
    AgwFrame f;
    return c.expect([](const AgwFrame& r) { return r.kind == 'R'; }, f);
}
