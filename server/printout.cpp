// The printer channel, the account of its printouts and the printouts.
#include "server/printout.h"

#include "console/errortrap.h"
#include "console/wait.h"
#include "server/sheet_texts.h"

namespace {

std::unique_ptr<Printer> channel;
bool brokenPrintout = false;  // a write of the printout under way failed
bool lastLost = false;        // the last printout that ended was lost at once
long lostAtOnce = 0;          // printouts lost at their end
long lostSeen = 0;            // the channel's later losses already noticed

void dropChannel() {
    if (!channel) return;
    if (PollSource* source = channel->pollSource()) removePollSource(source);
    channel->finish(kPrinterClosingMs);
    channel.reset();
}

void installChannel(std::unique_ptr<Printer> printer) {
    dropChannel();
    channel = std::move(printer);
    brokenPrintout = lastLost = false;
    lostAtOnce = lostSeen = 0;
    if (channel) {
        if (PollSource* source = channel->pollSource()) addPollSource(source);
    }
}

// Raises the error trap for printouts the channel lost after taking them.
void noticeLaterLosses() {
    if (!channel) return;
    const long lost = channel->notPrinted();
    if (lost > lostSeen) raiseError();
    lostSeen = lost;
}

}  // namespace

void openPrinterChannel(const Text& value) {
    installChannel(openPrinter(value));
    if (!channel) raiseError();
}

void usePrinterChannel(std::unique_ptr<Printer> printer) {
    installChannel(std::move(printer));
}

void closePrinterChannel() {
    dropChannel();
}

bool printerFault() {
    noticeLaterLosses();
    return brokenPrintout || lastLost || (channel && (channel->failing() || channel->stalled()));
}

bool printoutsWaiting() {
    return channel && channel->holding();
}

long printoutsNotPrinted() {
    return lostAtOnce + (channel ? channel->notPrinted() : 0);
}

void printLine(const Text& text) {
    if (!channel || !channel->write(text + '\n')) {
        brokenPrintout = true;
        raiseError();
    }
}

void endPrintout() {
    const bool printed = channel && channel->endPrintout() && !brokenPrintout;
    brokenPrintout = false;
    lastLost = !printed;
    if (!printed) {
        ++lostAtOnce;
        raiseError();
    }
    noticeLaterLosses();
}

void printSheet(const ReceivedSheet& sheet) {
    printLine(sheetHeading(sheet));
    printLine(sheetRule());
    printLine(sheetStageLine(sheet));
    printLine("");
    for (int n = 1; n <= kSheetLines; ++n) printLine(sheetCarLine(sheet, n));
    printLine(sheetRule());
    for (int i = 0; i < 10; ++i) printLine("");
    endPrintout();
}
