// The printer channel and the printouts.
#include "server/printout.h"

#include "console/errortrap.h"
#include "server/sheet_texts.h"

namespace {
std::unique_ptr<Printer> channel;
bool faulty = false;
}  // namespace

void openPrinterChannel(const Text& value) {
    channel = openPrinter(value);
    faulty = false;
    if (!channel) raiseError();
}

void usePrinterChannel(std::unique_ptr<Printer> printer) {
    channel = std::move(printer);
    faulty = false;
}

void closePrinterChannel() {
    channel.reset();
}

bool printerFault() {
    return faulty;
}

void printLine(const Text& text) {
    faulty = !channel || !channel->write(text + '\n');
    if (faulty) raiseError();
}

void endPrintout() {
    if (channel && !channel->endPrintout()) {
        faulty = true;
        raiseError();
    }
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
