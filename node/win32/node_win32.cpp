// crnode's start and end on Windows: options, the server, and its stop on
// Ctrl-C, Ctrl-Break or the console window closed.
#include <winsock_base.h>

#include <atomic>
#include <cstdio>

#include "node/node.h"
#include "node/node_server.h"
#include "node/options.h"

namespace {

// Shared with onConsoleEvent, which Windows runs on a thread of its own, hence the atomic; null
// until the server has opened.
std::atomic<NodeServer*> runningServer{nullptr};

BOOL WINAPI onConsoleEvent(DWORD) {
    NodeServer* server = runningServer.load();
    // FALSE passes the event on to the next handler, by default the one that ends the process;
    // TRUE stops it here.
    if (server == nullptr) return FALSE;
    server->stop();
    return TRUE;
}

}  // namespace

// Returns 0 after help or a stopped run, 1 when the server cannot open, 2 on bad options.
int runNode(int argc, char** argv) {
    NodeOptions options;
    Text message;
    switch (parseNodeOptions(argc, argv, options, message)) {
        case OptionsResult::help:
            std::fputs(nodeUsage().c_str(), stdout);
            return 0;
        case OptionsResult::bad:
            std::fprintf(stderr, "%s\n", message.c_str());
            return 2;
        case OptionsResult::run:
            break;
    }
    NodeServer server(options);
    if (!server.open(message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    // Set before the handler is installed, so that the first event already finds the server.
    runningServer = &server;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    std::printf("crnode listening on %s:%u\n", options.listenHost.c_str(),
                static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    server.run();
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    runningServer = nullptr;
    return 0;
}
