/*
 * Checks and normalizes callsigns in one place, ax25Callsign(), on which the other two functions
 * rest, so a callsign that passes the check is also compared in the same form.
 */
#include "link/callsign.h"

#include <string>

namespace {

char upper(char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

bool alphanumeric(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

}  // namespace

bool ax25Callsign(const Text& text, Text& normalized) {
    size_t dash = text.find('-');
    Text base = text.substr(0, dash);
    if (base.empty() || base.size() > 6) return false;
    Text out;
    for (char ch : base) {
        if (!alphanumeric(ch)) return false;
        out.push_back(upper(ch));
    }
    if (dash != Text::npos) {
        Text ssid = text.substr(dash + 1);
        if (ssid.empty() || ssid.size() > 2) return false;
        int n = 0;
        for (char ch : ssid) {
            if (ch < '0' || ch > '9') return false;
            n = n * 10 + (ch - '0');
        }
        // "07" gives 7 and becomes "-7"; "0" and "00" add nothing. A second dash has already
        // failed the digit test.
        if (n > 15) return false;
        if (n > 0) {
            out += '-';
            out += std::to_string(n);
        }
    }
    normalized = out;
    return true;
}

bool isValidCallsign(const Text& call) {
    Text normalized;
    return ax25Callsign(call, normalized);
}

Text canonicalCallsign(const Text& call) {
    Text n;
    if (ax25Callsign(call, n)) return n;
    // n is still empty here, because ax25Callsign() leaves its output alone on failure.
    for (char ch : call) n.push_back(upper(ch));
    return n;
}
