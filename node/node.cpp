// crnode's start and end: options, the descriptor limit, signals, the server.
#include "node/node.h"

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "node/node_server.h"
#include "node/options.h"

namespace {

// Parses the options, raises the descriptor limit, opens the server and runs it until SIGINT or
// SIGTERM, whose handler finds the server through this pointer. The pointer is set before the
// handlers are installed and cleared after the default actions are back, as the server lives on
// runNode's stack. The exit status is 0 after help or once the loop ends, 1 when opening fails, 2
// for bad options.
std::atomic<NodeServer*> runningServer{nullptr};

void onSignal(int) {
    NodeServer* server = runningServer.load();
    if (server != nullptr) server->stop();
}

// A thousand links need a thousand descriptors and more: take all the
// system allows this process.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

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
    raiseDescriptorLimit();
    NodeServer server(options);
    if (!server.open(message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    runningServer = &server;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A write to a peer that has closed then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("crnode listening on %s:%u\n", options.listenHost.c_str(),
                static_cast<unsigned>(server.port()));
    // Piped output is buffered: without this, a reader waiting for the port would see nothing
    // while the server runs.
    std::fflush(stdout);
    server.run();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    runningServer = nullptr;
    return 0;
}
