// Callsign checks for registration, connects and session commands.
#include "node/callsign.h"

namespace {

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}
bool isLetterOrDigit(char ch) {
    return isDigit(ch) || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

}  // namespace

// Only the first dash splits the callsign; a second one lands in the SSID and fails the digit
// check.
bool isValidCallsign(const Text& call) {
    size_t dash = call.find('-');
    size_t baseLength = dash == Text::npos ? call.size() : dash;
    if (baseLength < 1 || baseLength > 6) return false;
    for (size_t i = 0; i < baseLength; ++i) {
        if (!isLetterOrDigit(call[i])) return false;
    }
    if (dash == Text::npos) return true;
    Text ssid = call.substr(dash + 1);
    if (ssid.empty() || ssid.size() > 2) return false;
    for (char ch : ssid) {
        if (!isDigit(ch)) return false;
    }
    // stoi cannot throw or overflow here: the SSID is one or two digits by now.
    return std::stoi(ssid) <= 15;
}

// An invalid callsign comes back in upper case but otherwise unchanged, so later checks still
// reject it. For "n1-00" the SSID parses as 0, the text is cut at the dash and "N1" remains.
Text canonicalCallsign(const Text& call) {
    Text out = call;
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    size_t dash = out.find('-');
    if (dash == Text::npos || !isValidCallsign(out)) return out;
    int ssid = std::stoi(out.substr(dash + 1));
    out.resize(dash);
    if (ssid != 0) out += "-" + std::to_string(ssid);
    return out;
}
