// serverPoll and the handling of each received line.
#include "server/reception.h"

#include <vector>

#include "console/clock.h"
#include "console/colours.h"
#include "console/window.h"
#include "link/driver.h"
#include "link/formats.h"
#include "server/journal_queue.h"
#include "server/log.h"
#include "server/log_blocks.h"
#include "server/outgoing.h"
#include "server/printout.h"
#include "server/sheet_texts.h"

Text receivedText;
Text lineBuffer;

namespace {

bool lineOverflowed = false;
// The driver's boundaries before the line in progress began: a character that
// comes with another count ends that line unfinished (it was cut by a lost or
// changed connection) and starts a new one.
uint16_t lineBoundaries = 0;

// The acknowledgement of a sheet handled in this pass, held until the sheet
// is safe, with what its records made of it.
struct HeldAcknowledgement {
    Text text;
    unsigned logFailuresBefore;  // logFailures() before its block was logged
    bool printed;                // the printer took its printout
    bool journalKept;            // the journal's queue took it
    Text sender;                 // the control it goes to: its share of the outgoing queue
};
std::vector<HeldAcknowledgement> held;

// The block of a decoded sheet in the message window, one showMessage per
// text, in the current messageColour.
void showSheetBlock(const Text& heading, const ReceivedSheet& sheet) {
    showMessage(heading);
    showMessage(sheetRule());
    showMessage(sheetStageLine(sheet));
    for (int n = 1; n <= kSheetLines; ++n) showMessage(sheetCarLine(sheet, n));
    showMessage(sheetRule());
}

// Shows, prints and hands to the results journal one decoded sheet, and
// holds its acknowledgement. The journal keeps the moment the heading shows,
// so that a journal made again from the log is the same.
void handleSheet(const ReceivedSheet& sheet) {
    messageColour = sheet.kind == SheetKind::start ? kYellow : kLightRed;
    HeldAcknowledgement ack{composeAcknowledgement(sheet.sender, sheet.sheetNumber), logFailures(),
                            false, false, sheet.sender};
    const Text heading = sheetHeading(sheet);
    showSheetBlock(heading, sheet);
    printSheet(sheet);
    ack.printed = !printerFault();
    int64_t arrived = 0;
    headingArrival(heading, arrived);
    ack.journalKept = journalKeep(sheet, arrived);
    messageColour = kWhite;
    held.push_back(ack);
}

}  // namespace

void handleReceivedLine(Text& line) {
    for (const ReceivedSheet& sheet : takeSheets(line)) handleSheet(sheet);
    Text comment;
    if (isCommentLine(line, comment)) {
        messageColour = kYellow;
        showMessage(kCR + ("NOTE:" + comment) + kCR);
        printLine("NOTE:" + comment + kCR);
        endPrintout();
        messageColour = kWhite;
    }
    Text message;
    if (isMessageLine(line, message)) {
        messageColour = kLightMagenta;
        showMessage(kCR + ("MSG:" + message) + kCR);
        messageColour = kWhite;
    }
}

void serverPoll() {
    driverService();
    bool waiting = driverStatus();
    receivedText.clear();
    while (waiting) {
        const uint16_t boundaries = driverBoundaries();
        if (boundaries != lineBoundaries) {
            lineBuffer.clear();
            lineOverflowed = false;
            lineBoundaries = boundaries;
        }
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

void finishReception() {
    syncLog();
    journalWriteWaiting();
    const unsigned failures = logFailures();
    // A printout still queued is in memory only; while any waits, a sheet
    // the log did not take is not safe.
    const bool printedAll = !printoutsWaiting();
    for (const HeldAcknowledgement& ack : held) {
        const bool logged = failures == ack.logFailuresBefore;
        const bool printed = ack.printed && printedAll;
        if ((logged || printed) && ack.journalKept) queueAcknowledgement(ack.sender, ack.text);
    }
    held.clear();
    sendQueued();
}

void resetReception() {
    receivedText.clear();
    lineBuffer.clear();
    lineOverflowed = false;
    lineBoundaries = driverBoundaries();
    held.clear();
    clearQueuedForDriver();
    journalDropWaiting();
}
