// Parsing of crnode's options: --listen HOST:PORT, --node CALL (repeatable),
// --baud N, --tnc agw:HOST:PORT (repeatable), --help. Both "--name value" and
// "--name=value" are taken.
#include "node/options.h"

#include <algorithm>

#include "link/callsign.h"
#include "link/driver_config.h"

namespace {

// A decimal number of at most `max`; false for anything else.
bool parseNumber(const Text& text, uint64_t max, uint64_t& out) {
    // The length limit keeps n below 10^10, so the uint64_t cannot overflow in the loop. Leading
    // zeros count towards the ten characters. An empty text has to be refused here, since the loop
    // would leave n at 0 and pass it as a number.
    if (text.empty() || text.size() > 10) return false;
    uint64_t n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + static_cast<uint64_t>(ch - '0');
    }
    // The range is checked before out is written, so a refused number leaves the caller's variable
    // as it was.
    if (n > max) return false;
    out = n;
    return true;
}

// HOST:PORT, HOST possibly an IPv6 address in brackets.
bool parseListen(const Text& value, Text& host, uint16_t& port) {
    // Splitting at the last colon keeps the colons of an IPv6 address in the host part:
    // "[::1]:8000" gives "[::1]" and "8000".
    size_t colon = value.rfind(':');
    if (colon == Text::npos || colon == 0) return false;
    Text h = value.substr(0, colon);
    // The host is stored without its brackets, "[::1]" as "::1". A bare "[]" becomes empty and is
    // refused below.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    uint64_t p = 0;
    if (h.empty() || !parseNumber(value.substr(colon + 1), 65535, p)) return false;
    host = h;
    port = static_cast<uint16_t>(p);
    return true;
}

}  // namespace

// The defaults named in this text are set elsewhere, the listen address in NodeOptions and NET at
// the end of parseNodeOptions, so a change there needs one here too.
Text nodeUsage() {
    return "Usage: crnode [--listen HOST:PORT] [--node CALL]... [--baud N] [--tnc "
           "agw:HOST:PORT]...\n"
           "The packet network on one machine: an AGWPE TCP server whose clients register\n"
           "callsigns and connect to each other or to the nodes it hosts.\n"
           "\n"
           "  --listen HOST:PORT  address to listen on (default 127.0.0.1:8000; port 0\n"
           "                      takes any free port). The address in use is printed as\n"
           "                      \"crnode listening on HOST:PORT\".\n"
           "  --node CALL         host a node with this callsign (repeatable; default NET).\n"
           "                      A node session takes CR-ended lines:\n"
           "                        s CALL text  send \"ORIGIN> text\" to CALL\n"
           "                        C CALL       go on to another node, or connect to a station\n"
           "                        U            list who is connected, and where\n"
           "                        B            end the session\n"
           "  --baud N            pace every link at N bits per second (10 bits a character);\n"
           "                      frames wait their turn and AGW 'Y' reports them\n"
           "  --tnc agw:HOST:PORT put the nodes on the air (repeatable): register them on\n"
           "                      the TNC at that AGW port (a soundcard modem such as\n"
           "                      Direwolf) and serve the stations that connect to them by\n"
           "                      radio like local ones; a TNC that goes away is reached\n"
           "                      again\n"
           "  --help              show this text\n"
           "\n"
           "SIGINT or SIGTERM ends crnode; every link is told it is disconnected.\n";
}

// Works from left to right and stores each value as soon as it passes its check, so on bad or help
// the options before that point are already set. A repeated --listen or --baud overwrites the
// earlier one, while --node and --tnc add to their lists.
OptionsResult parseNodeOptions(int argc, char** argv, NodeOptions& options, Text& message) {
    for (int i = 1; i < argc; ++i) {
        Text arg = argv[i];
        Text name = arg;
        Text value;
        bool hasValue = false;
        size_t eq = arg.find('=');
        // Only the first '=' splits, so a value may hold more of them. "--baud=2400" gives the
        // name "--baud" and the value "2400".
        if (arg.rfind("--", 0) == 0 && eq != Text::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        if (name == "--help" || name == "-h") {
            if (hasValue) {
                message = "crnode: --help takes no value";
                return OptionsResult::bad;
            }
            return OptionsResult::help;
        }
        // The name is checked before a value is fetched, so an unknown option at the end of the
        // line is reported as unknown, not as lacking a value.
        if (name != "--listen" && name != "--node" && name != "--baud" && name != "--tnc") {
            message = "crnode: unknown option '" + arg + "' (see crnode --help)";
            return OptionsResult::bad;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                message = "crnode: " + name + " needs a value (see crnode --help)";
                return OptionsResult::bad;
            }
            // The next argument is taken whatever it looks like, and ++i keeps the loop from
            // reading it again as an option. "--baud=" does not come here: its empty value goes on
            // to the number check and fails there.
            value = argv[++i];
        }
        if (name == "--listen") {
            if (!parseListen(value, options.listenHost, options.listenPort)) {
                message = "crnode: --listen wants HOST:PORT with PORT 0-65535, not '" + value + "'";
                return OptionsResult::bad;
            }
        } else if (name == "--node") {
            if (!isValidCallsign(value)) {
                message =
                    "crnode: --node wants a callsign (1-6 letters or digits, optional "
                    "-SSID 0-15), not '" +
                    value + "'";
                return OptionsResult::bad;
            }
            // Comparing canonical forms makes two spellings of one callsign host a single node;
            // the repeat is dropped without an error.
            Text call = canonicalCallsign(value);
            if (std::find(options.nodes.begin(), options.nodes.end(), call) ==
                options.nodes.end()) {
                options.nodes.push_back(call);
            }
        } else if (name == "--tnc") {
            DriverAddress address;
            if (!parseDriverAddress(value, address) || address.kind != DriverAddress::Kind::agw) {
                message = "crnode: --tnc wants agw:HOST:PORT, not '" + value + "'";
                return OptionsResult::bad;
            }
            options.tncs.push_back(NodeTnc{address.host, address.port});
        } else {
            uint64_t baud = 0;
            // Zero is refused although it means "no pacing" in NodeOptions; leaving the option out
            // gives that. The upper limit also makes the cast to uint32_t lossless.
            if (!parseNumber(value, 10000000, baud) || baud == 0) {
                message =
                    "crnode: --baud wants bits per second from 1 to 10000000, not '" + value + "'";
                return OptionsResult::bad;
            }
            options.baud = static_cast<uint32_t>(baud);
        }
    }
    // The default is added only after the loop, so "--node PONTE" hosts PONTE alone.
    if (options.nodes.empty()) options.nodes.push_back("NET");
    return OptionsResult::run;
}
