// The texts shared by a sheet's block on the screen and its printout.
#include "server/sheet_texts.h"

#include "console/clock.h"

// Builds each CR-ended text from the decoded sheet; only the heading also reads the clock, so two
// calls for one sheet can differ.
Text sheetHeading(const ReceivedSheet& sheet) {
    return "MESSAGGIO DA " + sheet.sender + "    " + dateText() + "  " + timeText() + kCR;
}

Text sheetRule() {
    return Text(48, '+') + kCR;
}

Text sheetStageLine(const ReceivedSheet& sheet) {
    const char* head = sheet.kind == SheetKind::start ? "PARTENZA PROVA n. " : "ARRIVO PROVA n. ";
    return head + sheet.stage + "   FOGLIO n." + sheet.sheetNumber + kCR;
}

Text sheetCarLine(const ReceivedSheet& sheet, int n) {
    Text line = std::to_string(n) + ") " + sheet.carNumbers[n - 1];
    if (sheet.kind == SheetKind::finish) line += "   TEMPO  " + sheet.times[n - 1];
    return line + kCR;
}
