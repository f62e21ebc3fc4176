// The title row of the working screen.
#include "server/title_row.h"

#include "console/clock.h"
#include "console/colours.h"
#include "console/screen.h"
#include "console/window.h"
#include "link/link_upkeep.h"
#include "server/journal_queue.h"
#include "server/log.h"
#include "server/printout.h"

namespace {

// Writes exactly one cell either way, so successive calls fill neighbouring columns and a fault
// that has ended gets its letter blanked.
void drawFaultMark(bool fault, char letter) {
    if (fault) {
        setColours(kFaultForeground, kFaultBackground);
        writeText(Text(1, letter));
    } else {
        setColours(kWhite, kBlack);
        writeText(" ");
    }
}

}  // namespace

Text titleLine() {
    return "   RILIEVO CRONOMETRIA CORSE  STAZIONE SERVER" + Text(26, ' ');
}

void drawWorkingScreen() {
    setColours(kWhite, kBlack);
    clearPrintArea();
    moveCursor(1, 1);
    setColours(kWhite, kBlue);
    writeLine(titleLine());
    windowColumn = 1;
    windowRow = 2;
    setColours(kWhite, kBlack);
    setPrintArea(2, 25);
    windowRow = cursorRow();
}

void drawClock() {
    // Row 1 lies outside the working area of rows 2-25, so the area is widened for the drawing and
    // narrowed again at the end.
    setPrintArea(1, 25);
    moveCursor(1, kLinkMarkColumn);
    if (linkNotConnected()) {
        setColours(kFaultForeground, kFaultBackground);
        writeText(kLinkMark);
    } else {
        setColours(kWhite, kBlue);
        // As many blanks as the mark has letters, 12, so columns 57-68 lose an old mark
        // completely.
        writeText(Text(Text(kLinkMark).size(), ' '));
    }
    moveCursor(1, 70);
    setColours(kWhite, kBlue);
    writeLine(timeText());
    // writeLine() has ended the row, so the cursor must return to it; the order of the calls gives
    // S, L and R their columns.
    moveCursor(1, kFaultColumn);
    drawFaultMark(printerFault(), 'S');
    drawFaultMark(logFault(), 'L');
    drawFaultMark(journalMarked(), 'R');
    setColours(kWhite, kBlack);
    setPrintArea(2, 25);
}
