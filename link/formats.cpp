/*
 * Builds the lines sent over the link and takes delivered ones apart again. Composing joins the
 * fields with "["; decoding peels them off the front of a buffer one at a time, so the order of
 * the takeField calls is the order of the fields on the line. The recognition tests look only at
 * the first occurrence of a pattern and want at least one character before it.
 */
#include "link/formats.h"

namespace {

// True when pattern first occurs at a 1-based position of 2 or later; `after`
// is then the index just past that occurrence.
bool firstAtTwoOrLater(const Text& line, const char* pattern, size_t& after) {
    // For "AB> @P[" the pattern is found at index 2 and after becomes 7. An occurrence at index 0
    // refuses the line, even if the pattern comes again later.
    size_t at = line.find(pattern);
    if (at == Text::npos || at < 1) return false;
    after = at + Text(pattern).size();
    return true;
}

}  // namespace

Text numberText(int16_t n) {
    // Widened to int so that -32768 can be negated without overflow.
    int v = n;
    Text t = v < 0 ? "-" : " ";
    return t + std::to_string(v < 0 ? -v : v);
}

std::vector<Text> composeSheetLines(const Sheet& sheet, const StationSettings& settings) {
    std::vector<Text> lines;
    const Text head = "s " + settings.raceDirection;
    if (!sheet.comment.empty()) lines.push_back(head + " %" + sheet.comment + kCR);
    if (!sheet.message.empty()) lines.push_back(head + " " + sheet.message + kCR);
    // Role 1 marks a start sheet; every other role value gives a finish sheet.
    Text line = head + " @" + (settings.role == 1 ? "P" : "A");
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // "[" + a returned temporary.
    line += '[';
    line += numberText(settings.stage);
    line += '[';
    line += numberText(sheet.number);
    for (int i = 0; i < kSheetLines; ++i) {
        line += "[" + sheet.carNumbers[i] + "[" + sheet.times[i];
    }
    lines.push_back(line + kCR);
    return lines;
}

Text composeAcknowledgement(const Text& sender, const Text& sheetNumber) {
    return "s " + sender + " RICEVUTO FOGLIO N. " + sheetNumber + kCR;
}

void takeField(Text& buffer, Text& field) {
    size_t at = buffer.find('[');
    if (at == Text::npos) return;
    field = buffer.substr(0, at);
    buffer.erase(0, at + 1);
}

void decodeSheetLine(Text& buffer, SheetKind kind, ReceivedSheet& sheet) {
    sheet.kind = kind;
    Text first;
    // Without any "[" takeField leaves first empty, so this flag keeps the earlier sender from
    // being overwritten with an empty text.
    bool hadFirst = buffer.find('[') != Text::npos;
    takeField(buffer, first);
    if (hadFirst) sheet.sender = first.substr(0, first.find('>'));
    takeField(buffer, sheet.stage);
    takeField(buffer, sheet.sheetNumber);
    Text times[kSheetLines];
    for (int i = 0; i < kSheetLines; ++i) {
        takeField(buffer, sheet.carNumbers[i]);
        if (i < kSheetLines - 1) {
            if (kind == SheetKind::finish) {
                takeField(buffer, sheet.times[i]);
            } else {
                // The times of a start sheet are not stored but must still be taken off the
                // buffer, or the next car number would be read from a time.
                Text dropped;
                takeField(buffer, dropped);
            }
        }
    }
    // The fifth car number used up the twelfth and last "[", so what remains is the fifth time,
    // with no separator after it.
    if (kind == SheetKind::finish) sheet.times[kSheetLines - 1] = buffer;
}

bool isStartSheetLine(const Text& line) {
    size_t after;
    return firstAtTwoOrLater(line, "> @P[", after);
}

bool isFinishSheetLine(const Text& line) {
    size_t after;
    return firstAtTwoOrLater(line, "> @A[", after);
}

bool isCommentLine(const Text& line, Text& comment) {
    size_t after;
    if (!firstAtTwoOrLater(line, "> %", after)) return false;
    comment = line.substr(after);
    return true;
}

bool isMessageLine(const Text& line, Text& message) {
    size_t after;
    // A comment line also contains "> " and is ruled out first. Sheet lines contain it too and
    // pass this test, so a caller has to try the sheet tests before this one.
    if (line.find("> %") != Text::npos) return false;
    if (!firstAtTwoOrLater(line, "> ", after)) return false;
    message = line.substr(after);
    return true;
}
