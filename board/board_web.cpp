// The page face of crboard: an HTTP server on 127.0.0.1 only (cpp-httplib),
// one GET page, read-only. The only file of the board that touches sockets.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <thread>

#include "board/board_faces.h"
#include "board/board_page.h"

namespace {

const char* const kHost = "127.0.0.1";

void answerPage(const BoardOptions& options, const httplib::Request& request,
                httplib::Response& response) {
    std::optional<std::string> stage;
    if (request.has_param("prova")) stage = request.get_param_value("prova");
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    response.set_content(
        journalPage(options.path, stage ? &*stage : nullptr, now, options.limitMinutes),
        "text/html; charset=utf-8");
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
}

}  // namespace

int runBoardWeb(const BoardOptions& options) {
    // The stop signals are taken by one thread of their own; every other
    // thread (the server's included) inherits the mask and never sees them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    httplib::Server server;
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
    return 0;
}
