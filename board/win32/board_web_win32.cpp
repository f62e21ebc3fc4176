// The page face of crboard on Windows: an HTTP server on 127.0.0.1 only
// (cpp-httplib), one GET page, read-only, stopped by Ctrl-C, Ctrl-Break or the
// console window closed.
#include <httplib.h>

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

// Builds the page anew for each request. Without the "prova" parameter journalPage gets a null
// stage; with an empty one it gets a pointer to an empty string, so the two stay distinct.
void answerPage(const BoardOptions& options, const httplib::Request& request,
                httplib::Response& response) {
    std::optional<std::string> stage;
    if (request.has_param("prova")) stage = request.get_param_value("prova");
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    response.set_content(
        journalPage(options.path, stage ? &*stage : nullptr, now, options.limitMinutes),
        "text/html; charset=utf-8");
    // Keeps browsers from storing the page, so a reload asks the server again.
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    // Forbids scripts and outside resources; only inline styles work, so a page that needs more
    // must change this line too.
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
}

// A console handler receives no context argument, hence the global; it is atomic because Windows
// calls the handler on a thread of its own.
std::atomic<httplib::Server*> running{nullptr};

// FALSE passes the event on to the next handler, TRUE claims it. stop() makes listen_after_bind()
// return in runBoardWeb.
BOOL WINAPI onConsoleEvent(DWORD) {
    httplib::Server* server = running.load();
    if (server == nullptr) return FALSE;
    server->stop();
    return TRUE;
}

}  // namespace

int runBoardWeb(const BoardOptions& options) {
    httplib::Server server;
    server.Get("/", [&options](const httplib::Request& request, httplib::Response& response) {
        answerPage(options, request, response);
    });
    int port = options.port;
    // Port 0 takes any free port and stores it in `port`, so the address printed below is the real
    // one.
    bool bound =
        port == 0 ? (port = server.bind_to_any_port(kHost)) > 0 : server.bind_to_port(kHost, port);
    if (!bound) {
        std::cerr << "crboard: la porta " << options.port << " di " << kHost
                  << " non si puo' usare\n";
        return 1;
    }
    std::cout << "crboard: tabellone su http://" << kHost << ":" << port << "/" << std::endl;
    running = &server;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    server.listen_after_bind();
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    running = nullptr;
    return 0;
}
