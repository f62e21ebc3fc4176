// crnode's command line: where it listens, the node callsigns it hosts, the
// pacing of its links and the TNCs that put the nodes on the air.
#pragma once

#include <cstdint>
#include <vector>

#include "console/text.h"

// A TNC the nodes go on the air through (--tnc agw:HOST:PORT).
struct NodeTnc {
    Text host;
    int port = 0;
};

// How long a client may read nothing at all, with output waiting for it.
inline constexpr int64_t kReadStallMs = 60 * 1000;

struct NodeOptions {
    Text listenHost = "127.0.0.1";
    uint16_t listenPort = 8000;  // 0: any free port (it is printed at start)
    std::vector<Text> nodes;     // node callsigns, upper case; NET when none given
    uint32_t baud = 0;           // bits per second of every link; 0: no pacing
    std::vector<NodeTnc> tncs;   // TNCs to register the nodes on, in the order given
    // A client (or TNC) with output waiting that takes none of it for this
    // long is cut off. Not on the command line; tests shorten it.
    int64_t readStallMs = kReadStallMs;
};

enum class OptionsResult { run, help, version, bad };

// Reads argv[1..argc-1] into `options`. Gives run when the node should start,
// help for --help, version for --version, bad for anything it cannot take;
// then `message` holds one line (no newline) that says what is wrong.
OptionsResult parseNodeOptions(int argc, char** argv, NodeOptions& options, Text& message);

// The --help text, every option explained, ending with a newline.
Text nodeUsage();
