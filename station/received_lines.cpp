// Lines of received text, race direction's acknowledgement, and the TNC's
// words about the link.
#include "station/received_lines.h"

#include "console/control_codes.h"
#include "link/agw_terminal.h"
#include "link/formats.h"
#include "link/link_upkeep.h"

namespace {

// A callsign in the form the link compares: the AX.25 form when it is one,
// else the text upper-cased.
Text linkCallsign(const Text& call) {
    Text n;
    if (ax25Callsign(call, n)) return n;
    for (char ch : call) n.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch);
    return n;
}

// The text race direction's acknowledgement carries after its callsign, up to
// the number: composeAcknowledgement's line without "s ", the callsign and the
// blank that separates them.
Text acknowledgementHead() {
    const Text line = composeAcknowledgement("", "");
    return line.substr(3, line.size() - 4);  // "RICEVUTO FOGLIO N. "
}

// A number text as numberText writes it: a blank or "-", then digits without
// leading zeros.
bool isNumberText(const Text& t) {
    if (t.size() < 2 || (t[0] != ' ' && t[0] != '-')) return false;
    if (t[1] == '0' && (t.size() > 2 || t[0] == '-')) return false;
    for (size_t i = 1; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
    }
    return t.size() <= 6;
}

}  // namespace

std::vector<Text> assembleReceivedLines(ReceivedLines& lines, const Text& text,
                                        uint16_t boundaries) {
    std::vector<Text> done;
    if (boundaries != lines.boundaries) {
        lines.line.clear();
        lines.overflowed = false;
        lines.boundaries = boundaries;
    }
    for (char ch : text) {
        const uint8_t code = static_cast<uint8_t>(ch);
        if (code == static_cast<uint8_t>(kCR)) {
            if (!lines.overflowed) done.push_back(lines.line);
            lines.line.clear();
            lines.overflowed = false;
        } else if (code >= 32) {
            if (lines.line.size() < kReceivedLineLimit) {
                lines.line.push_back(ch);
            } else {
                lines.overflowed = true;
            }
        }
    }
    return done;
}

bool lineFrom(const Text& line, const Text& station) {
    const size_t mark = line.find("> ");
    if (mark == Text::npos || mark == 0 || station.empty()) return false;
    const Text origin = line.substr(0, mark);
    if (origin.find('>') != Text::npos) return false;
    return linkCallsign(origin) == linkCallsign(station);
}

bool acknowledgementOf(const Text& line, const Text& raceDirection, Text& numberField) {
    if (!lineFrom(line, raceDirection)) return false;
    const size_t mark = line.find("> ");
    const Text head = acknowledgementHead();
    const Text rest = line.substr(mark + 2);
    if (rest.compare(0, head.size(), head) != 0) return false;
    const Text number = rest.substr(head.size());
    if (!isNumberText(number)) return false;
    numberField = number;
    return true;
}

LinkNews linkNewsOf(const Text& line) {
    switch (linkWordOf(line)) {
        case LinkWord::up:
        case LinkWord::back:
            return LinkNews::linkBack;
        case LinkWord::down:
        case LinkWord::lost:
            return LinkNews::connectOver;
        case LinkWord::none:
            break;
    }
    // The TNC's refusals of a connect command.
    for (const char* over :
         {"CHANNEL ALREADY CONNECTED", "INVALID CALLSIGN", "CALLSIGN NOT REGISTERED"}) {
        if (line == over) return LinkNews::connectOver;
    }
    return LinkNews::none;
}

bool isConnectCommand(const Text& line) {
    return line.size() > 3 && line[0] == kEsc && (line[1] == 'C' || line[1] == 'c') &&
           line[2] == ' ';
}
