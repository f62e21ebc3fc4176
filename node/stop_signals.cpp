/*
 * Routes SIGINT and SIGTERM to one server through an atomic pointer the handler reads. The pointer
 * changes before the handlers do, so a signal landing in between finds the new server, or null and
 * does nothing.
 */
#include "node/stop_signals.h"

#include <sys/resource.h>

#include <atomic>
#include <csignal>

#include "node/node_server.h"

namespace {

std::atomic<NodeServer*> runningServer{nullptr};

void onSignal(int) {
    NodeServer* server = runningServer.load();
    if (server != nullptr) server->stop();
}

}  // namespace

void prepareNodeProcess() {
    rlimit limit{};
    // Raising the soft limit as far as the hard one needs no privilege.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void stopOnRequest(NodeServer* server) {
    runningServer = server;
    if (server == nullptr) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        return;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}
