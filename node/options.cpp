// Parsing of crnode's options: --listen HOST:PORT, --node CALL (repeatable),
// --baud N, --tnc agw:HOST:PORT (repeatable), --help, --version. Both
// "--name value" and "--name=value" are taken.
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

Text nodeUsage() {
    return "uso: crnode [--listen HOST:PORTA] [--node NOMINATIVO]... [--baud N] [--tnc "
           "agw:HOST:PORTA]...\n"
           "La rete packet su una macchina sola: un server AGWPE TCP i cui client registrano\n"
           "nominativi e si collegano tra loro o ai nodi che ospita.\n"
           "\n"
           "  --listen HOST:PORTA  indirizzo su cui ascoltare (predefinito 127.0.0.1:8000;\n"
           "                       la porta 0 prende una porta libera). L'indirizzo in uso e'\n"
           "                       scritto come \"crnode in ascolto su HOST:PORTA\".\n"
           "  --node NOMINATIVO    ospita un nodo con questo nominativo (ripetibile;\n"
           "                       predefinito NET). Una sessione del nodo prende righe\n"
           "                       chiuse da CR:\n"
           "                         s CALL testo  manda \"ORIGINE> testo\" a CALL\n"
           "                         C CALL        passa a un altro nodo, o collega a una\n"
           "                                       stazione\n"
           "                         U             elenca chi e' collegato, e dove\n"
           "                         B             chiude la sessione\n"
           "  --baud N             ogni collegamento a N bit al secondo (10 bit a carattere);\n"
           "                       i frame aspettano il loro turno e AGW 'Y' li conta\n"
           "  --tnc agw:HOST:PORTA mette i nodi in aria (ripetibile): li registra sul TNC a\n"
           "                       quella porta AGW (un modem a scheda audio come Direwolf)\n"
           "                       e serve le stazioni che vi si collegano via radio come\n"
           "                       quelle locali; un TNC che sparisce e' cercato di nuovo\n"
           "  --help               mostra questo testo\n"
           "  --version            mostra la versione\n"
           "\n"
#ifdef _WIN32
           "Ctrl-C, Ctrl-Break o la finestra chiusa fermano crnode; ogni collegamento e'\n"
           "avvisato della chiusura.\n";
#else
           "SIGINT o SIGTERM fermano crnode; ogni collegamento e' avvisato della chiusura.\n";
#endif
}

namespace {

// One option's value taken into `options`; false with `message` set when the
// value is not one the option takes.
bool takeValue(const Text& name, const Text& value, NodeOptions& options, Text& message) {
    if (name == "--listen") {
        if (parseListen(value, options.listenHost, options.listenPort)) return true;
        message = "crnode: --listen vuole HOST:PORTA con PORTA da 0 a 65535, non '" + value + "'";
        return false;
    }
    if (name == "--node") {
        if (!isValidCallsign(value)) {
            message =
                "crnode: --node vuole un nominativo (da 1 a 6 lettere o cifre, poi "
                "facoltativo -SSID da 0 a 15), non '" +
                value + "'";
            return false;
        }
        Text call = canonicalCallsign(value);
        if (std::find(options.nodes.begin(), options.nodes.end(), call) == options.nodes.end()) {
            options.nodes.push_back(call);
        }
        return true;
    }
    if (name == "--tnc") {
        DriverAddress address;
        if (!parseDriverAddress(value, address) || address.kind != DriverAddress::Kind::agw) {
            message = "crnode: --tnc vuole agw:HOST:PORTA, non '" + value + "'";
            return false;
        }
        options.tncs.push_back(NodeTnc{address.host, address.port});
        return true;
    }
    uint64_t baud = 0;
    if (!parseNumber(value, 10000000, baud) || baud == 0) {
        message = "crnode: --baud vuole i bit al secondo, da 1 a 10000000, non '" + value + "'";
        return false;
    }
    options.baud = static_cast<uint32_t>(baud);
    return true;
}

bool takesValue(const Text& name) {
    return name == "--listen" || name == "--node" || name == "--baud" || name == "--tnc";
}

}  // namespace

OptionsResult parseNodeOptions(int argc, char** argv, NodeOptions& options, Text& message) {
    for (int i = 1; i < argc; ++i) {
        const Text arg = argv[i];
        Text name = arg;
        Text value;
        const size_t eq = arg.find('=');
        const bool hasValue = arg.rfind("--", 0) == 0 && eq != Text::npos;
        if (hasValue) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name == "--help" || name == "-h" || name == "--version") {
            if (!hasValue)
                return name == "--version" ? OptionsResult::version : OptionsResult::help;
            message = "crnode: " + name + " non vuole un valore";
            return OptionsResult::bad;
        }
        if (!takesValue(name)) {
            message = "crnode: opzione sconosciuta '" + arg + "' (vedere crnode --help)";
            return OptionsResult::bad;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                message = "crnode: " + name + " vuole un valore (vedere crnode --help)";
                return OptionsResult::bad;
            }
            value = argv[++i];
        }
        if (!takeValue(name, value, options, message)) return OptionsResult::bad;
    }
    if (options.nodes.empty()) options.nodes.push_back("NET");
    return OptionsResult::run;
}
