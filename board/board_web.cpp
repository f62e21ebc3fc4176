// The page face of crboard: an HTTP server on 127.0.0.1 only (cpp-httplib),
// one GET page, read-only. The only file of the board that touches sockets.
#include <httplib.h>
#include <malloc.h>
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "board/board_faces.h"
#include "board/board_page.h"

namespace {

const char* const kHost = "127.0.0.1";

// A request must come whole within these (a connection that sends half a
// request holds a thread no longer), and a kept-alive connection that sends
// nothing more is closed.
constexpr time_t kReadSeconds = 2;
constexpr time_t kWriteSeconds = 5;
constexpr time_t kKeepAliveSeconds = 2;
// Threads that serve connections: enough that a few dozen half-sent requests
// cannot take them all before their time runs out. Memory is not per thread:
// the allocator keeps few arenas (runBoardWeb).
constexpr size_t kThreads = 64;

// The threads that serve connections, each new connection handed to the
// thread that went idle last: under the usual light load the same few threads
// serve every page, so what serving touches (stacks, the allocator's memory)
// stays that of a few threads however many pages are served; under a heavy
// load every thread works. Tasks left when the server stops are still run.
class LastIdleFirstPool : public httplib::TaskQueue {
  public:
    explicit LastIdleFirstPool(size_t count) {
        for (size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
    }
    ~LastIdleFirstPool() override { shutdown(); }
    LastIdleFirstPool(const LastIdleFirstPool&) = delete;
    LastIdleFirstPool& operator=(const LastIdleFirstPool&) = delete;

    void enqueue(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        wakeLastIdle();
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
            while (!idle_.empty()) wakeLastIdle();
        }
        for (std::thread& t : threads_) {
            if (t.joinable()) t.join();
        }
    }

  private:
    struct Worker {
        std::condition_variable wake;
        bool woken = false;
    };

    // Called with the mutex held.
    void wakeLastIdle() {
        if (idle_.empty()) return;
        Worker* w = idle_.back();
        idle_.pop_back();
        w->woken = true;
        w->wake.notify_one();
    }

    void work() {
        Worker self;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!tasks_.empty()) {
                std::function<void()> task = std::move(tasks_.front());
                tasks_.pop_front();
                lock.unlock();
                task();
                lock.lock();
                continue;
            }
            if (ending_) return;
            self.woken = false;
            idle_.push_back(&self);
            self.wake.wait(lock, [&] { return self.woken; });
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::vector<Worker*> idle_;  // the last to go idle at the back
    std::vector<std::thread> threads_;
    bool ending_ = false;
};

void safeHeaders(httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
}

void answerPage(const BoardOptions& options, const httplib::Request& request,
                httplib::Response& response) {
    std::optional<std::string> stage;
    if (request.has_param("prova")) stage = request.get_param_value("prova");
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    PageAnswer page =
        journalPage(options.path, stage ? &*stage : nullptr, now, options.limitMinutes);
    response.status = page.status;
    response.set_content(std::move(page.html), "text/html; charset=utf-8");
    safeHeaders(response);
    // What a page needed goes back to the system, so that the process stays
    // the same size however many pages it serves.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

#ifdef _WIN32
// On Windows Ctrl-C, Ctrl-Break or the console window closed stop the server.
std::atomic<httplib::Server*> running{nullptr};

BOOL WINAPI onConsoleEvent(DWORD) {
    httplib::Server* server = running.load();
    if (server == nullptr) return FALSE;
    server->stop();
    return TRUE;
}
#endif

}  // namespace

void serveWithoutThreadCaches(const char* const* argv) {
#ifndef __GLIBC__
    (void)argv;  // only the GNU C library keeps a cache of freed memory per thread
#else
    const char* const kSetting = "glibc.malloc.tcache_count";
    const char* given = std::getenv("GLIBC_TUNABLES");
    std::string tunables = given ? given : "";
    if (tunables.find(kSetting) != std::string::npos) return;
    tunables += (tunables.empty() ? "" : ":") + std::string(kSetting) + "=0";
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
    execv("/proc/self/exe", const_cast<char* const*>(argv));
#endif
}

bool loopbackHost(const std::string& host) {
    std::string name = host;
    if (!name.empty() && name[0] == '[') {
        size_t close = name.find(']');
        if (close == std::string::npos) return false;
        std::string rest = name.substr(close + 1);
        name = name.substr(0, close + 1);
        if (!rest.empty() && (rest[0] != ':' || rest.size() == 1 ||
                              rest.find_first_not_of("0123456789", 1) != std::string::npos)) {
            return false;
        }
        return name == "[::1]";
    }
    size_t colon = name.find(':');
    if (colon != std::string::npos) {
        std::string port = name.substr(colon + 1);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        name = name.substr(0, colon);
    }
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "127.0.0.1" || name == "localhost";
}

int runBoardWeb(const BoardOptions& options) {
#ifndef _WIN32
    // The stop signals are taken by one thread of their own; every other
    // thread (the server's included) inherits the mask and never sees them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    // One arena or two instead of one per thread: a page's memory is reused
    // by the next page whichever thread serves it.
#ifdef __GLIBC__
    // A page's large texts (a stage of thousands of cars is megabytes) get
    // memory of their own that goes back to the system as soon as the answer
    // is sent, instead of staying with the arena of whichever thread sent it.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
#endif

    httplib::Server server;
    server.new_task_queue = [] { return new LastIdleFirstPool(kThreads); };
    server.set_read_timeout(kReadSeconds, 0);
    server.set_write_timeout(kWriteSeconds, 0);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_keep_alive_max_count(20);
    server.set_payload_max_length(64 * 1024);
    // A page elsewhere that gets a browser to ask for this one under another
    // name (DNS rebinding) is refused: only the loopback names are served.
    server.set_pre_routing_handler(
        [](const httplib::Request& request, httplib::Response& response) {
            if (loopbackHost(request.get_header_value("Host"))) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            response.status = 421;
            response.set_content("crboard: solo 127.0.0.1, localhost o [::1]\n",
                                 "text/plain; charset=utf-8");
            safeHeaders(response);
            return httplib::Server::HandlerResponse::Handled;
        });
    server.Get("/", [&options](const httplib::Request& request, httplib::Response& response) {
        answerPage(options, request, response);
    });
    int port = options.port;
    bool bound =
        port == 0 ? (port = server.bind_to_any_port(kHost)) > 0 : server.bind_to_port(kHost, port);
    if (!bound) {
        std::cerr << "crboard: la porta " << options.port << " di " << kHost
                  << " non si puo' usare\n";
        return 1;
    }
    std::cout << "crboard: tabellone su http://" << kHost << ":" << port << "/" << std::endl;

#ifdef _WIN32
    running = &server;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    server.listen_after_bind();
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    running = nullptr;
#else
    // A signal that comes before the server listens is answered as soon as
    // it does.
    std::atomic<bool> over{false};
    std::thread stopper([&server, &stops, &over] {
        int signal = 0;
        sigwait(&stops, &signal);
        while (!over) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    server.listen_after_bind();
    over = true;
    pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the stopper if no signal came
    stopper.join();
#endif
    return 0;
}
