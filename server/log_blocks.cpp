// Reading the sheet blocks of "LOG" back into sheets.
#include "server/log_blocks.h"

#include "console/clock.h"
#include "server/journal.h"

namespace {

// Finds sheet blocks in the raw log text and turns them back into sheets. sheetsInLog cuts the
// text into lines and tries readBlock at each position; a block is a heading, a rule, the stage
// line, the car lines and a closing rule. Everything else in the log is passed over.
const Text kHeadingStart = "MESSAGGIO DA ";
const Text kStartStage = "PARTENZA PROVA n. ";
const Text kFinishStage = "ARRIVO PROVA n. ";
const Text kNumberLabel = "   FOGLIO n.";
const Text kTimeLabel = "   TEMPO  ";
// "    " + "mm-dd-yyyy" + "  " + "hh:mm:ss"
constexpr size_t kMomentSize = 4 + 10 + 2 + 8;

// The caller must make sure that at + count lies within t. Four digits at most are asked for, and
// 9999 fits in int16_t.
bool digitsAt(const Text& t, size_t at, size_t count, int16_t& value) {
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        value = static_cast<int16_t>(value * 10 + (t[i] - '0'));
    }
    return true;
}

bool startsWith(const Text& t, const Text& head) {
    return t.compare(0, head.size(), head) == 0;
}

// The lines of the log, each without its CR; bytes after the last CR are no
// line (a text cut short).
std::vector<Text> linesOf(const Text& log) {
    std::vector<Text> lines;
    size_t start = 0;
    // Two CRs in a row give an empty line, so line positions inside a block stay exact.
    for (size_t cr = log.find(kCR); cr != Text::npos; cr = log.find(kCR, start)) {
        lines.push_back(log.substr(start, cr - start));
        start = cr + 1;
    }
    return lines;
}

// The sender and moment of a heading that ends the line.
bool readHeading(const Text& line, LoggedSheet& logged) {
    // Searching from the end ignores whatever precedes the heading on the same line, such as the
    // remains of a text that lost its CR.
    size_t at = line.rfind(kHeadingStart);
    // Keeps the moment from overlapping the heading's fixed text; at exactly the minimum length
    // the sender is empty.
    if (at == Text::npos || line.size() - at < kHeadingStart.size() + kMomentSize) return false;
    const size_t moment = line.size() - kMomentSize;
    if (line.compare(moment, 4, "    ") != 0 || !headingArrival(line, logged.arrived)) return false;
    const size_t sender = at + kHeadingStart.size();
    logged.sheet.sender = line.substr(sender, moment - sender);
    return true;
}

bool isRule(const Text& line) {
    return line == Text(48, '+');
}

bool readStageLine(const Text& line, ReceivedSheet& sheet) {
    size_t head;
    if (startsWith(line, kStartStage)) {
        sheet.kind = SheetKind::start;
        head = kStartStage.size();
    } else if (startsWith(line, kFinishStage)) {
        sheet.kind = SheetKind::finish;
        head = kFinishStage.size();
    } else {
        return false;
    }
    // Blanks belong to the fields: "ARRIVO PROVA n.  3   FOGLIO n. 12" gives stage " 3" and sheet
    // number " 12".
    size_t label = line.find(kNumberLabel, head);
    if (label == Text::npos) return false;
    sheet.stage = line.substr(head, label - head);
    sheet.sheetNumber = line.substr(label + kNumberLabel.size());
    return true;
}

bool readCarLine(const Text& line, int n, ReceivedSheet& sheet) {
    const Text label = std::to_string(n) + ") ";
    if (!startsWith(line, label)) return false;
    // Relies on readStageLine having set the kind. A start line is all car number, while a finish
    // line must also hold the time label, even when car or time is empty.
    if (sheet.kind == SheetKind::start) {
        sheet.carNumbers[n - 1] = line.substr(label.size());
        return true;
    }
    size_t time = line.find(kTimeLabel, label.size());
    if (time == Text::npos) return false;
    sheet.carNumbers[n - 1] = line.substr(label.size(), time - label.size());
    sheet.times[n - 1] = line.substr(time + kTimeLabel.size());
    return true;
}

// The block whose heading is lines[at], when the nine lines from there are one.
bool readBlock(const std::vector<Text>& lines, size_t at, LoggedSheet& logged) {
    constexpr size_t kBlockLines = 4 + kSheetLines;
    // The subtraction cannot wrap, because sheetsInLog only passes an at below lines.size().
    if (lines.size() - at < kBlockLines) return false;
    // The caller reuses one LoggedSheet, so fields from an earlier attempt must not carry over.
    logged = LoggedSheet{};
    if (!readHeading(lines[at], logged) || !isRule(lines[at + 1]) ||
        !readStageLine(lines[at + 2], logged.sheet) || !isRule(lines[at + 3 + kSheetLines])) {
        return false;
    }
    for (int n = 1; n <= kSheetLines; ++n) {
        if (!readCarLine(lines[at + 2 + n], n, logged.sheet)) return false;
    }
    return true;
}

}  // namespace

// Takes the heading with or without its CR, and leaves arrived untouched when it returns false.
bool headingArrival(const Text& heading, int64_t& arrived) {
    Text t = heading;
    if (!t.empty() && t.back() == kCR) t.pop_back();
    if (t.size() < 20) return false;
    // The moment is the last 20 characters, month first: in "07-14-2024  09:05:30" the day starts
    // at d + 3, the year at d + 6 and the hour at d + 12.
    const size_t d = t.size() - 20;  // "mm-dd-yyyy  hh:mm:ss"
    TimeOfDay when;
    if (t[d + 2] != '-' || t[d + 5] != '-' || t.compare(d + 10, 2, "  ") != 0 || t[d + 14] != ':' ||
        t[d + 17] != ':' || !digitsAt(t, d, 2, when.month) || !digitsAt(t, d + 3, 2, when.day) ||
        !digitsAt(t, d + 6, 4, when.year) || !digitsAt(t, d + 12, 2, when.hour) ||
        !digitsAt(t, d + 15, 2, when.minute) || !digitsAt(t, d + 18, 2, when.second)) {
        return false;
    }
    arrived = unixSeconds(when);
    return true;
}

std::vector<LoggedSheet> sheetsInLog(const Text& log) {
    std::vector<LoggedSheet> sheets;
    const std::vector<Text> lines = linesOf(log);
    LoggedSheet logged;
    for (size_t i = 0; i < lines.size();) {
        if (readBlock(lines, i, logged)) {
            sheets.push_back(logged);
            i += 4 + kSheetLines;
        } else {
            // Moving on by one line only lets a whole block be found right after a broken one.
            ++i;
        }
    }
    return sheets;
}
