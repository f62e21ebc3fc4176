// The page face of crboard: an HTTP server on 127.0.0.1 only, one GET page,
// read-only. The only file of the board that serves sockets.
//
// One thread does every socket's work on one epoll set: it takes
// connections, reads each request head as far as it has come, and writes the
// answers out, never waiting on any one client. A request is whole when its
// blank line comes; it has kRequestMilliseconds from its connection for that,
// however its bytes trickle in, and is closed at the end of them. Only whole
// requests go to the page thread (PageThread), which reads
// the journal and builds the page; the answer goes back to the socket thread
// to be written, within kAnswerMilliseconds. At most kMostConnections are
// open: one more closes the oldest still sending its head. So however many
// clients are slow or silent, a request that comes whole waits only for the
// pages asked before it.
//
//   reading   --head whole-->                   building (on the page thread)
//   reading   --bad or refused head-->          writing its answer
//   building  --page built-->                   writing
//   writing   --answer all sent-->              closing (sending shut down, what
//                                               comes after the answer dropped)
//   closing   --far end closed-->               closed
//   reading, writing, closing --time up or socket broken--> closed
#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "board/board_faces.h"
#include "board/board_page.h"
#include "board/office_read.h"
#include "board/stop_signals.h"
#include "board/web_request.h"
#include "board/web_socket.h"
#include "link/tcp_socket.h"

namespace {

const char* const kHost = "127.0.0.1";

constexpr int64_t kRequestMilliseconds = 2000;  // from the connection to the head's blank line
constexpr int64_t kAnswerMilliseconds = 10000;  // for the whole answer to be taken
constexpr int64_t kClosingMilliseconds = 1000;  // for the far end to close after the answer
constexpr size_t kMostConnections = 512;
constexpr size_t kReadSize = 16 * 1024;
constexpr int kReadsPerPass = 4;
constexpr uint64_t kListenId = 0, kWakeId = 1, kFirstConnectionId = 2;

int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The thread that builds pages, taking the oldest request waiting. What a
// page is built from is read anew for each request. Built answers wait for
// takeBuilt; `built` is called, on the page thread, after each.
//
// Pages are built one at a time: a rally's front page takes some
// milliseconds, and every thread that builds pages keeps an arena of the
// allocator of its own, as large as the largest page it built, so that with
// more threads the process grows until each has built the largest (measured
// by web_bench over a rally's journal: 6.4 MiB after 10 requests and after
// 1,000 with one thread, a fifth more after 1,000 with four).
class PageThread {
  public:
    using Answers = std::vector<std::pair<uint64_t, std::string>>;

    explicit PageThread(std::function<void()> built)
        : built_(std::move(built)), thread_([this] { work(); }) {}
    ~PageThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    PageThread(const PageThread&) = delete;
    PageThread& operator=(const PageThread&) = delete;

    void build(uint64_t id, std::function<std::string()> page) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.emplace_back(id, std::move(page));
        }
        wake_.notify_one();
    }

    // The answers built since the last call, each with the id of its request.
    Answers takeBuilt() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(done_, {});
    }

  private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
            if (ending_) return;
            auto [id, page] = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            std::string answer = page();
            lock.lock();
            done_.emplace_back(id, std::move(answer));
            built_();  // it takes no lock: it only wakes the socket thread
        }
    }

    std::function<void()> built_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<uint64_t, std::function<std::string()>>> waiting_;
    Answers done_;
    bool ending_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

enum class Stage { reading, building, writing, closing };

struct Connection {
    int fd = -1;
    Stage stage = Stage::reading;
    int64_t deadline = 0;  // when the stage's time is up
    std::string bytes;     // reading: the head so far; writing: the answer
    size_t sent = 0;       // writing: how much of the answer went out
    uint32_t watched = 0;  // the epoll events asked for
};

// The answer to a whole request: the page, read from the journal now.
std::string pageAnswer(const BoardOptions& options, const RequestHead& head) {
    WebAnswer answer;
    std::optional<std::string> stage = queryValue(head.target, "prova");
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    PageAnswer page =
        journalPage(options.path, stage ? &*stage : nullptr, now, options.limitMinutes,
                    PageLinks::web, readOffice(officeBeside(options.path)));
    answer.status = page.status;
    answer.body = std::move(page.html);
    answer.withBody = head.method != "HEAD";
    return answerBytes(answer);
}

// The server: the listening socket, the wake pair, the connections and the
// page thread, all driven by run() on the thread that calls it.
class PageServer {
  public:
    explicit PageServer(const BoardOptions& options)
        : options_(options), pages_(std::make_unique<PageThread>([this] { wakeUp(); })) {}
    ~PageServer() {
        pages_.reset();  // it hands answers to what follows: it ends first
        for (auto& [id, c] : connections_) closeTcp(c.fd);
        closeTcp(listening_);
        closeTcp(wake_[0]);
        closeTcp(wake_[1]);
        closeEventSet(set_);
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Listens on options.port (0: a free one); false with the reason.
    bool open(int& port, std::string& problem) {
        port = options_.port;
        listening_ = listenOnPort(kHost, port, problem);
        if (listening_ < 0) return false;
        set_ = epoll_create1(EPOLL_CLOEXEC);
        if (set_ < 0 || !makeWakePair(wake_) || !watch(listening_, kListenId, EPOLLIN, false) ||
            !watch(wake_[0], kWakeId, EPOLLIN, false)) {
            problem = "non si prepara l'attesa degli eventi";
            return false;
        }
        return true;
    }

    // Serves until stop().
    void run() {
        std::vector<epoll_event> events(256);
        while (!stopping_) {
            int n = epoll_wait(set_, events.data(), static_cast<int>(events.size()), waitTime());
            for (int i = 0; i < n; ++i) {
                uint64_t id = events[static_cast<size_t>(i)].data.u64;
                uint32_t what = events[static_cast<size_t>(i)].events;
                if (id == kListenId) {
                    takeConnections();
                } else if (id == kWakeId) {
                    takeBuiltAnswers();
                } else {
                    serve(id, what);
                }
            }
            closeThoseOutOfTime();
        }
    }

    // From any thread (a signal's, the console's): run() returns soon.
    void stop() {
        stopping_ = true;
        wakeUp();
    }

  private:
    bool watch(int fd, uint64_t id, uint32_t events, bool change) {
        epoll_event ev{};
        ev.events = events;
        ev.data.u64 = id;
        return epoll_ctl(set_, change ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) == 0;
    }

    void rewatch(uint64_t id, Connection& c, uint32_t events) {
        if (c.watched == events) return;
        c.watched = events;
        watch(c.fd, id, events, true);
    }

    // Wakes run(); a pair too full to take the byte has woken it already.
    void wakeUp() {
        char one = 1;
        tcpSend(wake_[1], &one, 1);
    }

    // The time to the first deadline, in milliseconds for epoll_wait.
    int waitTime() const {
        if (connections_.empty()) return -1;
        int64_t first = INT64_MAX;
        for (const auto& [id, c] : connections_) {
            if (c.stage != Stage::building) first = std::min(first, c.deadline);
        }
        if (first == INT64_MAX) return -1;
        return static_cast<int>(std::clamp<int64_t>(first - nowMilliseconds(), 0, 60000));
    }

    void takeConnections() {
        for (int taken = 0; taken < 64; ++taken) {
            int fd = acceptConnection(listening_);
            if (fd < 0) return;
            if (connections_.size() >= kMostConnections && !closeOldestReading()) {
                closeTcp(fd);  // every connection has a page on its way
                continue;
            }
            uint64_t id = nextId_++;
            if (!watch(fd, id, EPOLLIN, false)) {
                closeTcp(fd);
                continue;
            }
            Connection& c = connections_[id];
            c.fd = fd;
            c.watched = EPOLLIN;
            c.deadline = nowMilliseconds() + kRequestMilliseconds;
        }
    }

    // The connections are kept in the order they came: the first one reading
    // is the one that has sent its head the longest.
    bool closeOldestReading() {
        for (auto at = connections_.begin(); at != connections_.end(); ++at) {
            if (at->second.stage == Stage::reading) {
                drop(at);
                return true;
            }
        }
        return false;
    }

    void drop(std::map<uint64_t, Connection>::iterator at) {
        epoll_event unused{};
        epoll_ctl(set_, EPOLL_CTL_DEL, at->second.fd, &unused);
        closeTcp(at->second.fd);
        connections_.erase(at);
    }

    void serve(uint64_t id, uint32_t what) {
        auto at = connections_.find(id);
        if (at == connections_.end()) return;
        Connection& c = at->second;
        bool open = true;
        if (c.stage == Stage::reading || c.stage == Stage::closing) open = readFrom(id, c);
        if (open && c.stage == Stage::writing && (what & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
            open = writeTo(id, c);
        }
        if (open && c.stage == Stage::building && (what & (EPOLLERR | EPOLLHUP))) open = false;
        if (!open) drop(at);
    }

    // Reads what has come (after an answer, a few buffers each pass, so that
    // a client that goes on sending never holds the others up); false when
    // the connection is to be closed.
    bool readFrom(uint64_t id, Connection& c) {
        char buffer[kReadSize];
        for (int reads = 0; reads < kReadsPerPass; ++reads) {
            size_t room =
                c.stage == Stage::closing ? sizeof buffer : kLongestRequestHead - c.bytes.size();
            long n = tcpReceive(c.fd, buffer, std::min(room, sizeof buffer));
            if (n == 0) return true;                  // nothing more has come
            if (n < 0) return false;                  // closed or broken
            if (c.stage == Stage::closing) continue;  // what follows an answer is dropped
            size_t before = c.bytes.size();
            c.bytes.append(buffer, static_cast<size_t>(n));
            // Only a new line can end the head.
            if (c.bytes.find('\n', before) == std::string::npos &&
                c.bytes.size() < kLongestRequestHead) {
                continue;
            }
            RequestHead head;
            HeadState state = readRequestHead(c.bytes, head);
            if (state == HeadState::partial) continue;
            c.bytes.clear();
            if (state != HeadState::whole) {
                startWriting(id, c, answerBytes(answerToBadHead(state)));
            } else if (std::optional<WebAnswer> refused = refusal(head)) {
                refused->withBody = head.method != "HEAD";
                startWriting(id, c, answerBytes(*refused));
            } else {
                c.stage = Stage::building;
                rewatch(id, c, 0);
                pages_->build(id, [this, head] { return pageAnswer(options_, head); });
            }
            return true;
        }
        return true;  // more waits: the next pass reads it
    }

    void startWriting(uint64_t id, Connection& c, std::string answer) {
        c.stage = Stage::writing;
        c.bytes = std::move(answer);
        c.sent = 0;
        c.deadline = nowMilliseconds() + kAnswerMilliseconds;
        rewatch(id, c, EPOLLOUT);
    }

    // Writes what the socket takes; false when the connection is to be closed.
    bool writeTo(uint64_t id, Connection& c) {
        while (c.sent < c.bytes.size()) {
            long n = tcpSend(c.fd, c.bytes.data() + c.sent, c.bytes.size() - c.sent);
            if (n == 0) return true;  // the socket takes nothing now
            if (n < 0) return false;
            c.sent += static_cast<size_t>(n);
        }
        // Closed at once, the connection could lose the end of the answer to a
        // reset if the client sent more than its head; the far end closes
        // first, or its time runs out.
        shutdownSending(c.fd);
        c.stage = Stage::closing;
        c.bytes = std::string();
        c.deadline = nowMilliseconds() + kClosingMilliseconds;
        rewatch(id, c, EPOLLIN);
        return true;
    }

    void takeBuiltAnswers() {
        char drained[256];
        while (tcpReceive(wake_[0], drained, sizeof drained) > 0) {
        }
        for (auto& [id, answer] : pages_->takeBuilt()) {
            auto at = connections_.find(id);
            if (at == connections_.end()) continue;  // closed meanwhile
            startWriting(id, at->second, std::move(answer));
            if (!writeTo(id, at->second)) drop(at);
        }
    }

    void closeThoseOutOfTime() {
        int64_t now = nowMilliseconds();
        for (auto at = connections_.begin(); at != connections_.end();) {
            auto next = std::next(at);
            if (at->second.stage != Stage::building && at->second.deadline <= now) drop(at);
            at = next;
        }
    }

    const BoardOptions& options_;
    int listening_ = -1;
    int set_ = -1;
    int wake_[2] = {-1, -1};
    std::map<uint64_t, Connection> connections_;  // by id: in the order they came
    uint64_t nextId_ = kFirstConnectionId;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<PageThread> pages_;
};

}  // namespace

int runBoardWeb(const BoardOptions& options) {
    // The stops are taken by one thread of their own; every other thread
    // started after never sees them.
    StopSignals stops;
    PageServer server(options);
    int port = 0;
    std::string problem;
    if (!server.open(port, problem)) {
        std::cerr << "crboard: la porta " << options.port << " di " << kHost
                  << " non si puo' usare: " << problem
                  << " (scegline un'altra, o 0 per una libera)\n";
        return 1;
    }
    std::cout << "crboard: tabellone su http://" << kHost << ":" << port << "/" << std::endl;
    std::thread stopper([&server, &stops] {
        stops.wait(-1);
        server.stop();
    });
    server.run();
    // Run ended by a stop: the stopper has ended too, or is just ending.
    stopper.join();
    return 0;
}
