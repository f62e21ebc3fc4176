// serverPoll and the handling of each received line.
#include "server/reception.h"

#include "console/clock.h"
#include "console/window.h"
#include "link/driver.h"
#include "link/formats.h"
#include "server/journal.h"
#include "server/printout.h"
#include "server/sheet_texts.h"

Text receivedText;
Text lineBuffer;

namespace {

bool lineOverflowed = false;

// The block of a decoded sheet in the message window, one showMessage per
// text, in the current messageColour.
void showSheetBlock(const ReceivedSheet& sheet) {
    showMessage(sheetHeading(sheet));
    showMessage(sheetRule());
    showMessage(sheetStageLine(sheet));
    for (int n = 1; n <= kSheetLines; ++n) showMessage(sheetCarLine(sheet, n));
    showMessage(sheetRule());
}

// Decodes, shows, prints, records in the results journal and acknowledges
// one sheet.
void handleSheet(Text& line, SheetKind kind) {
    ReceivedSheet sheet;
    decodeSheetLine(line, kind, sheet);
    messageColour = kind == SheetKind::start ? 14 : 12;
    showSheetBlock(sheet);
    printSheet(sheet);
    journalSheet(sheet, unixSeconds(timeOfDayNow()));
    messageColour = 15;
    driverSend(composeAcknowledgement(sheet.sender, sheet.sheetNumber));
}

}  // namespace

void handleReceivedLine(Text& line) {
    if (isStartSheetLine(line)) handleSheet(line, SheetKind::start);
    if (isFinishSheetLine(line)) handleSheet(line, SheetKind::finish);
    Text comment;
    if (isCommentLine(line, comment)) {
        messageColour = 14;
        showMessage(kCR + ("NOTE:" + comment) + kCR);
        printLine("NOTE:" + comment + kCR);
        endPrintout();
        messageColour = 15;
    }
    Text message;
    if (isMessageLine(line, message)) {
        messageColour = 13;
        showMessage(kCR + ("MSG:" + message) + kCR);
        messageColour = 15;
    }
}

void serverPoll() {
    driverService();
    bool waiting = driverStatus();
    receivedText.clear();
    while (waiting) {
        const uint8_t code = driverGetCharacter();
        receivedText.push_back(static_cast<char>(code));
        if (code > 31) {
            if (lineBuffer.size() < kLineBufferLimit) {
                lineBuffer.push_back(static_cast<char>(code));
            } else {
                lineOverflowed = true;
            }
        }
        waiting = receivedText.size() < kPollLimit && driverStatus();
        if (code == kCR) {
            if (!lineOverflowed) handleReceivedLine(lineBuffer);
            lineBuffer.clear();
            lineOverflowed = false;
        }
    }
}

void resetReception() {
    receivedText.clear();
    lineBuffer.clear();
    lineOverflowed = false;
}
