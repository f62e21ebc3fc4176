// Sheets as race direction decodes them, built from delivered sheet lines the
// way a control sends them, for tests of the journal and the board.
#pragma once

#include <utility>
#include <vector>

#include "console/text.h"
#include "link/formats.h"
#include "link/record_types.h"

// One car line of a sheet: car number and time as typed.
using CarLine = std::pair<Text, Text>;

// The delivered sheet line (without CR): sender + "> @P" or "> @A", then
// "[" stage, "[" number and "[" car "[" time for five lines (missing lines
// empty; no "[" after the last time).
inline Text deliveredSheetLine(const Text& sender, SheetKind kind, const Text& stage,
                               const Text& number, const std::vector<CarLine>& lines) {
    Text line =
        sender + "> @" + (kind == SheetKind::start ? "P" : "A") + "[" + stage + "[" + number;
    for (size_t i = 0; i < static_cast<size_t>(kSheetLines); ++i) {
        CarLine entry = i < lines.size() ? lines[i] : CarLine{};
        line += "[" + entry.first + "[" + entry.second;
    }
    return line;
}

// That line decoded with decodeSheetLine into a fresh ReceivedSheet.
inline ReceivedSheet decodedSheet(const Text& sender, SheetKind kind, const Text& stage,
                                  const Text& number, const std::vector<CarLine>& lines) {
    Text buffer = deliveredSheetLine(sender, kind, stage, number, lines);
    ReceivedSheet sheet;
    decodeSheetLine(buffer, kind, sheet);
    return sheet;
}
