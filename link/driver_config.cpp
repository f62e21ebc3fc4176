/*
 * Turns the value of CR_DRIVER into a backend object. The text is parsed into a DriverAddress,
 * whose kind then selects the factory that builds the backend. A value that does not parse is
 * reported on standard output and yields no backend.
 */
#include "link/driver_config.h"

#include <cstdio>
#include <cstdlib>

#include "link/backends.h"

namespace {

// A decimal number of 1 to 7 digits and nothing else; -1 otherwise.
int decimal(const Text& t) {
    // Seven digits keep n at 9999999 or less, so the sum below cannot overflow an int.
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
    // The last ':' is the separator because an IPv6 host holds colons itself: "[::1]:8000" gives
    // "[::1]" and 8000, and the brackets are then stripped to leave "::1".
    size_t colon = rest.rfind(':');
    if (colon == Text::npos) return false;
    host = rest.substr(0, colon);
    port = decimal(rest.substr(colon + 1));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // A port that is not a number arrives here as -1 and fails the range check.
    return !host.empty() && port >= 1 && port <= 65535;
}

// Shows the value as plain text: control and non-ASCII bytes as '?'.
Text printable(const Text& t) {
    Text out;
    for (size_t i = 0; i < t.size() && i < 200; ++i) {
        uint8_t c = codeAt(t, i);
        out.push_back(c >= 32 && c < 127 ? static_cast<char>(c) : '?');
    }
    return out;
}

}  // namespace

bool parseDriverAddress(const Text& value, DriverAddress& out) {
    // Filled in a local first, so out stays untouched when the value is refused.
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
        // "/dev/ttyS0:1200" gives the device "/dev/ttyS0" and 1200 baud. A tail that is empty or
        // holds another character stays part of the device name, and the baud rate keeps its
        // default of 9600.
        if (!tail.empty() && tail.find_first_not_of("0123456789") == Text::npos) {
            a.baud = decimal(tail);
            a.device.erase(colon);
            // Digits too long for decimal() come back as -1, which is in no baud table, so they
            // are refused here too.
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

std::unique_ptr<DriverBackend> driverFromEnvironment() {
    const char* set = std::getenv("CR_DRIVER");
    // A variable that is set but empty counts as unset.
    Text value = set && *set ? set : kDefaultDriver;
    DriverAddress address;
    if (!parseDriverAddress(value, address)) {
        std::printf(
            "CR_DRIVER \"%s\" non valido; forme accettate: agw:HOST:PORT, tcp:HOST:PORT, "
            "serial:DEVICE, serial:DEVICE:BAUD\n",
            printable(value).c_str());
        std::fflush(stdout);
        return nullptr;
    }
    return makeDriverBackend(address);
}
