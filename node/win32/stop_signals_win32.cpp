/*
 * Passes console control events to stop() of the one registered server; with none registered the
 * handler returns FALSE and Windows goes on to its next handler.
 */
#include <winsock_base.h>

#include <atomic>

#include "node/node_server.h"
#include "node/stop_signals.h"

namespace {

std::atomic<NodeServer*> runningServer{nullptr};

BOOL WINAPI onConsoleEvent(DWORD) {
    NodeServer* server = runningServer.load();
    if (server == nullptr) return FALSE;
    server->stop();
    return TRUE;
}

}  // namespace

void prepareNodeProcess() {}

void stopOnRequest(NodeServer* server) {
    runningServer = server;
    SetConsoleCtrlHandler(onConsoleEvent, server != nullptr ? TRUE : FALSE);
}
