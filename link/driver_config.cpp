/*
 * Turns the CR_DRIVER setting into a backend and, when the driver does not answer, into a line of
 * advice for the operator. driverFromEnvironment() records the value and its parsed address in a
 * variable shared by this file, and driverAbsentAdvice() words its line from that record, so the
 * first must run before the second. Parsing is all or nothing: the caller's address is written
 * only when the whole value has been accepted.
 */
#include "link/driver_config.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/backends.h"

namespace {

// A decimal number of 1 to 7 digits and nothing else; -1 otherwise.
int decimal(const Text& t) {
    // At most seven digits keep n at 9999999 or below, so the sum below cannot overflow an int.
    // The empty text is refused here because the loop would give 0 for it.
    if (t.empty() || t.size() > 7) return -1;
    int n = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return -1;
        n = n * 10 + (ch - '0');
    }
    return n;
}

// "HOST:PORT" (an IPv6 host in brackets), split at the last ':'.
bool hostAndPort(const Text& rest, Text& host, int& port) {
    // An IPv6 host holds colons of its own, so only the last one can separate the port:
    // "[::1]:8000" gives the host "[::1]", later stripped to "::1", and port 8000.
    size_t colon = rest.rfind(':');
    if (colon == Text::npos) return false;
    host = rest.substr(0, colon);
    port = decimal(rest.substr(colon + 1));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // The -1 that decimal() returns for a malformed port fails this range test too, so it needs no
    // check of its own.
    return !host.empty() && port >= 1 && port <= 65535;
}

// Shows the value as plain text: control and non-ASCII bytes as '?'.
Text printable(const Text& t) {
    Text out;
    // At most 200 bytes are shown, which keeps the advice readable when the variable holds a very
    // long value.
    for (size_t i = 0; i < t.size() && i < 200; ++i) {
        uint8_t c = codeAt(t, i);
        out.push_back(c >= 32 && c < 127 ? static_cast<char>(c) : '?');
    }
    return out;
}

}  // namespace

bool parseDriverAddress(const Text& value, DriverAddress& out) {
    DriverAddress a;
    if (value.rfind("agw:", 0) == 0 || value.rfind("tcp:", 0) == 0) {
        a.kind = value[0] == 'a' ? DriverAddress::Kind::agw : DriverAddress::Kind::tcp;
        if (!hostAndPort(value.substr(4), a.host, a.port)) return false;
    } else if (value.rfind("serial:", 0) == 0) {
        a.kind = DriverAddress::Kind::serial;
        a.device = value.substr(7);
        size_t colon = a.device.rfind(':');
        // A device path may hold ':' itself; only digits after the last one are a baud rate.
        Text tail = colon == Text::npos ? Text() : a.device.substr(colon + 1);
        if (colon != Text::npos && tail.empty()) return false;  // "COM3:": the baud is missing
        if (!tail.empty() && tail.find_first_not_of("0123456789") == Text::npos) {
            a.baud = decimal(tail);
            // "/dev/ttyUSB0:9600" becomes device "/dev/ttyUSB0" with baud 9600. "COM3" has no
            // colon and never gets here, so it keeps the default baud of DriverAddress.
            a.device.erase(colon);
            if (!serialBaudSupported(a.baud)) return false;
        }
        if (a.device.empty()) return false;
    } else {
        return false;
    }
    out = a;
    return true;
}

std::unique_ptr<DriverBackend> makeDriverBackend(const DriverAddress& address) {
    switch (address.kind) {
        case DriverAddress::Kind::agw:
            return makeAgwBackend(address.host, address.port);
        case DriverAddress::Kind::tcp:
            return makeTcpBackend(address.host, address.port);
        case DriverAddress::Kind::serial:
            return makeSerialBackend(address.device, address.baud);
    }
    return nullptr;
}

namespace {

// What driverFromEnvironment found, for the advice on an absent driver.
struct DriverChoice {
    Text value;
    bool unset = true;
    bool valid = false;
    DriverAddress address;
};
DriverChoice choice;

// What to check, by kind of driver.
Text whatToCheck(DriverAddress::Kind kind) {
    switch (kind) {
        case DriverAddress::Kind::agw:
            return "Controllare che Direwolf o crnode sia avviato e in ascolto su quella porta.";
        case DriverAddress::Kind::tcp:
            return "Controllare che il TNC (o il suo ponte seriale-TCP) sia acceso e in ascolto "
                   "su quella porta.";
        case DriverAddress::Kind::serial:
            break;
    }
    return "Controllare che la porta esista, che il TNC sia collegato e acceso e che nessun "
           "altro programma la usi.";
}

}  // namespace

std::unique_ptr<DriverBackend> driverFromEnvironment() {
    const char* set = std::getenv("CR_DRIVER");
    // Starts from a fresh record: parseDriverAddress() leaves the address alone when it fails, so
    // an earlier call's address would otherwise remain.
    choice = DriverChoice{};
    // A variable that is set but empty counts as unset, and the default is tried.
    choice.unset = !(set && *set);
    choice.value = choice.unset ? kDefaultDriver : set;
    choice.valid = parseDriverAddress(choice.value, choice.address);
    if (!choice.valid) return nullptr;
    return makeDriverBackend(choice.address);
}

Text driverAbsentAdvice(const DriverBackend* backend) {
    const Text value = printable(choice.value);
    if (!choice.valid) {
        return "CR_DRIVER=\"" + value +
               "\" non valido; forme accettate: agw:HOST:PORTA, tcp:HOST:PORTA, serial:PORTA, "
               "serial:PORTA:BAUD (per esempio agw:127.0.0.1:8000, serial:COM3, "
               "serial:/dev/ttyUSB0:9600).";
    }
    const DriverAddress& a = choice.address;
    Text line = choice.unset ? "CR_DRIVER non impostato, provato il predefinito " + value
                             : "CR_DRIVER=" + value;
    const Text where = a.kind == DriverAddress::Kind::serial
                           ? printable(a.device)
                           : printable(a.host) + ":" + std::to_string(a.port);
    switch (a.kind) {
        case DriverAddress::Kind::agw:
            line += ": nessun TNC AGW raggiunto a " + where;
            break;
        case DriverAddress::Kind::tcp:
            line += ": nessun collegamento a " + where;
            break;
        case DriverAddress::Kind::serial:
            line += ": porta seriale " + where + " non aperta";
            break;
    }
    // The reason may carry the system's own words, so it goes through printable() like the value;
    // an empty one adds no brackets.
    const Text why = backend ? printable(backend->failure()) : Text();
    if (!why.empty()) line += " (" + why + ")";
    return line + ". " + whatToCheck(a.kind);
}

void explainAbsentDriver(const DriverBackend* backend) {
    // Standard output is flushed first so that text still in its buffer appears before the advice
    // when both go to the same screen.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", driverAbsentAdvice(backend).c_str());
    std::fflush(stderr);
}
