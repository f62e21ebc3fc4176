// crnode's start and end, the same on every platform: options, the server,
// its stop on request (stop_signals.h).
#include "node/node.h"

#include <cstdio>

#include "console/command_line.h"
#include "console/terminal.h"
#include "node/node_server.h"
#include "node/options.h"
#include "node/stop_signals.h"

int runNode(int argc, char** argv) {
    NodeOptions options;
    Text message;
    switch (parseNodeOptions(argc, argv, options, message)) {
        case OptionsResult::help:
            std::fputs(nodeUsage().c_str(), stdout);
            return 0;
        case OptionsResult::version:
            std::printf("crnode %s\n", kProgramVersion);
            return 0;
        case OptionsResult::bad:
            std::fprintf(stderr, "%s\n", message.c_str());
            holdWindowForMessage();
            return 2;
        case OptionsResult::run:
            break;
    }
    prepareNodeProcess();
    NodeServer server(options);
    if (!server.open(message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        holdWindowForMessage();
        return 1;
    }
    stopOnRequest(&server);
    std::printf("crnode in ascolto su %s:%u\n", options.listenHost.c_str(),
                static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    server.run();
    stopOnRequest(nullptr);
    return 0;
}
