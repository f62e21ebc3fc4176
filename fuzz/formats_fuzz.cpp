// Fuzz target: one received line (without its CR) through the recognition
// rules in the order race direction applies them, with decodeSheetLine for a
// sheet; and the same bytes taken as the fields of a sheet that a control
// composes, delivered and decoded again.
//
// Checked: a decoded sheet's members are exactly the line's "["-separated
// fields in order, none longer than the line, unreached members untouched, the
// rest of the buffer a suffix of the line; a comment or message text is the
// tail of its line and the two never both hold; and what a control sends
// arrives at race direction field for field.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "link/formats.h"

namespace {

const Text kUnset = "\x01unset\x01";

std::vector<Text> splitFields(const Text& line) {
    std::vector<Text> fields(1);
    for (char ch : line) {
        if (ch == '[') {
            fields.emplace_back();
        } else {
            fields.back().push_back(ch);
        }
    }
    return fields;
}

void checkDecode(const Text& line, SheetKind kind) {
    ReceivedSheet sheet;
    sheet.sender = sheet.stage = sheet.sheetNumber = kUnset;
    for (int i = 0; i < kSheetLines; ++i) sheet.carNumbers[i] = sheet.times[i] = kUnset;
    Text buffer = line;
    decodeSheetLine(buffer, kind, sheet);

    const std::vector<Text> f = splitFields(line);
    const size_t taken = std::min<size_t>(f.size() - 1, 12);  // takeField calls that found a "["
    // Member of each takeField call, in order; nullptr for a dropped start time.
    const bool finish = kind == SheetKind::finish;
    const Text* members[12] = {nullptr,
                               &sheet.stage,
                               &sheet.sheetNumber,
                               &sheet.carNumbers[0],
                               finish ? &sheet.times[0] : nullptr,
                               &sheet.carNumbers[1],
                               finish ? &sheet.times[1] : nullptr,
                               &sheet.carNumbers[2],
                               finish ? &sheet.times[2] : nullptr,
                               &sheet.carNumbers[3],
                               finish ? &sheet.times[3] : nullptr,
                               &sheet.carNumbers[4]};
    FUZZ_CHECK(sheet.kind == kind);
    if (taken >= 1) {
        FUZZ_CHECK(sheet.sender == f[0].substr(0, f[0].find('>')));
    } else {
        FUZZ_CHECK(sheet.sender == kUnset);
    }
    for (size_t call = 1; call < 12; ++call) {
        if (!members[call]) continue;
        if (call < taken) {
            FUZZ_CHECK(*members[call] == f[call]);
            FUZZ_CHECK(members[call]->size() <= line.size());
        } else {
            FUZZ_CHECK(*members[call] == kUnset);
        }
    }
    Text rest;
    for (size_t i = taken; i < f.size(); ++i) rest += (i > taken ? "[" : "") + f[i];
    FUZZ_CHECK(buffer == rest);
    FUZZ_CHECK(line.size() >= buffer.size() &&
               line.compare(line.size() - buffer.size(), buffer.size(), buffer) == 0);
    if (finish) {
        FUZZ_CHECK(sheet.times[4] == buffer);
    } else {
        for (int i = 0; i < kSheetLines; ++i) FUZZ_CHECK(sheet.times[i] == kUnset);
    }
}

// Handles one line as race direction does, checking each step.
void checkRecognition(const Text& line) {
    Text buffer = line;
    if (isStartSheetLine(buffer)) {
        checkDecode(buffer, SheetKind::start);
        ReceivedSheet sheet;
        decodeSheetLine(buffer, SheetKind::start, sheet);
    }
    if (isFinishSheetLine(buffer)) {
        checkDecode(buffer, SheetKind::finish);
        ReceivedSheet sheet;
        decodeSheetLine(buffer, SheetKind::finish, sheet);
    }
    Text comment = kUnset, message = kUnset;
    bool isComment = isCommentLine(buffer, comment);
    bool isMessage = isMessageLine(buffer, message);
    FUZZ_CHECK(!(isComment && isMessage));
    if (isComment) {
        FUZZ_CHECK(comment.size() + 4 <= buffer.size());
        FUZZ_CHECK(buffer.compare(buffer.size() - comment.size() - 3, 3, "> %") == 0);
    } else {
        FUZZ_CHECK(comment == kUnset);
    }
    if (isMessage) {
        FUZZ_CHECK(message.size() + 3 <= buffer.size());
        FUZZ_CHECK(buffer.find("> %") == Text::npos);
        FUZZ_CHECK(buffer.compare(buffer.size() - message.size() - 2, 2, "> ") == 0);
    } else {
        FUZZ_CHECK(message == kUnset);
    }
}

// What the line assembly keeps of a typed text: no "[" (it would be a
// separator) and no control character (the server leaves those out).
Text typed(const Text& t) {
    Text out;
    for (char ch : t) {
        if (ch != '[' && static_cast<uint8_t>(ch) >= 32) out.push_back(ch);
    }
    return out;
}

// The bytes as the fields of a sheet, separated by LF: origin, race
// direction, role/stage/number bytes, cars and times, comment, message.
void checkRoundTrip(const Text& input) {
    std::vector<Text> parts(1);
    for (char ch : input) {
        if (ch == '\n') {
            parts.emplace_back();
        } else {
            parts.back().push_back(ch);
        }
    }
    parts.resize(16);
    Text origin;
    for (char ch : typed(parts[0])) {
        if (ch != '>') origin.push_back(ch);
    }
    if (origin.empty()) origin = "I1ABC";
    StationSettings settings;
    settings.raceDirection = typed(parts[1]);
    const Text& numbers = parts[2];
    auto byte = [&](size_t i) { return i < numbers.size() ? codeAt(numbers, i) : 0; };
    settings.role = (byte(0) & 1) ? 1 : 2;
    settings.stage = static_cast<int16_t>(byte(1) | (byte(2) << 8));
    Sheet sheet;
    sheet.number = static_cast<int16_t>(byte(3) | (byte(4) << 8));
    for (int i = 0; i < kSheetLines; ++i) {
        sheet.carNumbers[i] = typed(parts[3 + 2 * i]);
        if (settings.role == 2) sheet.times[i] = typed(parts[4 + 2 * i]);
    }
    sheet.comment = typed(parts[13]);
    sheet.message = typed(parts[14]);

    const std::vector<Text> lines = composeSheetLines(sheet, settings);
    const Text head = "s " + settings.raceDirection + " ";
    const size_t expectedLines =
        1u + (sheet.comment.empty() ? 0u : 1u) + (sheet.message.empty() ? 0u : 1u);
    FUZZ_CHECK(lines.size() == expectedLines);
    for (const Text& sent : lines) {
        FUZZ_CHECK(sent.compare(0, head.size(), head) == 0);
        FUZZ_CHECK(sent.back() == kCR && sent.find('\n') == Text::npos);
    }
    // The node delivers each line as origin + "> " + text; the CR ends it.
    auto delivered = [&](const Text& sent) {
        return origin + "> " + sent.substr(head.size(), sent.size() - head.size() - 1);
    };
    size_t at = 0;
    if (!sheet.comment.empty()) {
        Text comment;
        FUZZ_CHECK(isCommentLine(delivered(lines[at++]), comment));
        FUZZ_CHECK(comment == sheet.comment);
    }
    if (!sheet.message.empty()) {
        Text message;
        bool looksLikeComment = sheet.message[0] == '%' || sheet.message.find("> %") != Text::npos;
        if (!looksLikeComment) {
            FUZZ_CHECK(isMessageLine(delivered(lines[at]), message));
            FUZZ_CHECK(message == sheet.message);
        }
        ++at;
    }
    Text line = delivered(lines[at]);
    const bool start = settings.role == 1;
    // (A finish sheet whose car field ends in "> @P" also passes the start
    // rule, which race direction tests first: that is the format's own.)
    FUZZ_CHECK(start ? isStartSheetLine(line) : isFinishSheetLine(line));
    ReceivedSheet got;
    decodeSheetLine(line, start ? SheetKind::start : SheetKind::finish, got);
    FUZZ_CHECK(got.sender == origin);
    FUZZ_CHECK(got.stage == numberText(settings.stage));
    FUZZ_CHECK(got.sheetNumber == numberText(sheet.number));
    for (int i = 0; i < kSheetLines; ++i) {
        FUZZ_CHECK(got.carNumbers[i] == sheet.carNumbers[i]);
        FUZZ_CHECK(got.times[i] == (start ? Text{} : sheet.times[i]));
    }
    const Text ack = composeAcknowledgement(got.sender, got.sheetNumber);
    FUZZ_CHECK(ack == "s " + origin + " RICEVUTO FOGLIO N. " + numberText(sheet.number) + kCR);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Text input(reinterpret_cast<const char*>(data), size);
    checkRecognition(input);
    checkRoundTrip(input);
    return 0;
}
