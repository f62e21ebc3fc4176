// Start-up, main loop and the way out of crbase.
#include "server/server.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/clock.h"
#include "console/colours.h"
#include "console/control_codes.h"
#include "console/editor.h"
#include "console/errortrap.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "console/wait.h"
#include "console/window.h"
#include "link/driver.h"
#include "link/driver_config.h"
#include "link/link_upkeep.h"
#include "server/config_page.h"
#include "server/journal.h"
#include "server/journal_queue.h"
#include "server/log.h"
#include "server/log_blocks.h"
#include "server/outgoing.h"
#include "server/printout.h"
#include "server/reception.h"
#include "server/title_row.h"

namespace {

bool driverFound = false;

// While every pass finds work (a flood of received text) the loop never
// waits, and the wait is where the screen reaches the terminal; so a busy loop
// shows the screen itself at this interval.
constexpr int64_t kBusyShowMs = 50;
int64_t lastShown = 0;

// Wakes the idle wait when the clock's text next changes (the time is shown
// rounded to the nearest second, so at each half second of the time of day).
class ClockSecond : public PollSource {
  public:
    int pollFd() const override { return -1; }
    short pollEvents() const override { return 0; }
    void pollReady(short) override {}
    int64_t pollDeadline() const override {
        const int hundredths = timeOfDayNow().hundredths;
        return monotonicMilliseconds() + ((149 - hundredths) % 100 + 1) * 10;
    }
};

ClockSecond clockSecond;

// Wakes the idle wait when sheets waiting for the journal are due another try.
class JournalRetry : public PollSource {
  public:
    int pollFd() const override { return -1; }
    short pollEvents() const override { return 0; }
    void pollReady(short) override {}
    int64_t pollDeadline() const override { return journalRetryAt(); }
};

JournalRetry journalRetry;

// ALT-X pressed while a driverSend waits for a driver that is not ready
// (the link set-up): the program ends as from the main loop.
[[noreturn]] void endInReadyWait() {
    setPrintArea(1, 25);
    clearPrintArea();
    serverEnd();
    std::exit(0);
}

// What serverEnd could not put in the journal, said once the terminal is
// given back.
size_t unwrittenAtEnd = 0;

// Adds to the journal the sheets "LOG" holds and the journal lacks: those
// that waited for it when an earlier run ended or died, or those written
// before its file was deleted or replaced. Returns the line that says so in
// the window; empty when there is nothing to say. Nothing is done while the
// journal is not open; it is tried again at the next pass.
Text recoverJournal() {
    if (!journalRecoveryDue() || !journalIsOpen()) return Text{};
    const JournalLoss loss = journalLosses() > 0 ? journalLoss() : JournalLoss::none;
    journalRecoveryDone();
    Text said = loss == JournalLoss::deleted    ? "*** ARCHIVIO results.db CANCELLATO: "
                : loss == JournalLoss::replaced ? "*** ARCHIVIO results.db SOSTITUITO: "
                                                : "*** ARCHIVIO: ";
    Text log;
    std::string why;
    if (!readLogFile(kLogFile, log, why)) return said + "NON CONFRONTATO COL LOG: " + why + kCR;
    const int64_t added = journalRecover(sheetsInLog(log));
    if (added < 0) return said + "NON LEGGIBILE, NON CONFRONTATO COL LOG" + kCR;
    if (added == 0 && loss == JournalLoss::none) return Text{};
    return said + std::to_string(added) + (added == 1 ? " FOGLIO AGGIUNTO" : " FOGLI AGGIUNTI") +
           " DAL LOG" + kCR;
}

// The recovery once a pass is over, said in the window on a line of its
// own: only between received lines, so that the log keeps each received line
// whole.
void recoverBetweenLines() {
    if (!lineBuffer.empty()) return;
    const Text said = recoverJournal();
    if (!said.empty()) showMessage(said);
}

// What the log holds reaches the file before the screen shows it.
void showScreen() {
    writePendingLog();
    flushScreen();
}

}  // namespace

bool serverChecks() {
    windowColumn = 1;
    windowRow = 2;
    messageColour = kWhite;
    selectWindowVariant(WindowVariant::server);
    selectEditorVariant(EditorVariant::server);
    setLogHandOff(logText);
    setReadyWaitEnding(endInReadyWait);

    errorFlag = 0;
    if (driverPresent() == 0) {
        printPlainLine("DRIVER ASSENTE O CARICATO SULL INTERRUPT SBAGLIATO (&hFE)");
        explainAbsentDriver(currentDriver());
        return false;
    }
    driverFound = true;

    errorFlag = 0;
    const char* printer = std::getenv("CR_PRINTER");
    openPrinterChannel(printer ? printer : "");
    if (errorFlag == 1) {
        printPlainLine("Stampante non collegata !");
        return false;
    }

    errorFlag = 0;
    openLog();
    if (errorFlag == 1) {
        printPlainLine("Problemi ad aprire il file di LOG !");
        return false;
    }
    return true;
}

void serverSetUp() {
    journalOpen(kJournalFile);  // a failure is marked on the title row; the program goes on
    setBeforeWait(showScreen);
    addPollSource(&clockSecond);
    addPollSource(&journalRetry);
    writeStartBanner();
    syncLog();

    resetReception();
    unwrittenAtEnd = 0;
    journalAskRecovery();
    const Text recovered = recoverJournal();
    serverConfigurationPage();
    keepLinkUp(serverSettings.raceDirection, serverSettings.relay, serverSettings.node,
               monotonicMilliseconds());
    drawWorkingScreen();
    if (!recovered.empty()) showMessage(recovered);
}

bool serverPass() {
    serverPoll();
    if (!receivedText.empty()) showMessage(receivedText);
    linkUpkeepReceived(receivedText, monotonicMilliseconds());
    finishReception();
    recoverBetweenLines();

    const Text key = readKey();
    Text extendedKey;
    if (key.size() == 2 && key[0] == kNul) extendedKey = key.substr(1);
    if (extendedKey == Text(1, kScanAltX)) {
        setPrintArea(1, 25);
        clearPrintArea();
        return false;
    }
    if (!key.empty()) {
        linkUpkeepOperatorKey(key, monotonicMilliseconds());
        queueForDriver(key);
        sendQueued();
    }
    linkUpkeepStep(monotonicMilliseconds(), false);

    drawClock();
    // The keyboard check services the link too: text it took in waits in the
    // driver, and the wait would not wake for it.
    // The journal's checkpoint (a disk sync) runs when the loop is idle, so
    // that no acknowledgement waits for it; a loop that is never idle runs it
    // after its acknowledgements are handed over, once the write-ahead file
    // has grown large.
    if (key.empty() && receivedText.empty() && !driverStatus()) {
        journalCheckpoint(kCheckpointPages);
        addPollSource(linkUpkeepDeadline());
        waitForEvent();
        removePollSource(linkUpkeepDeadline());
        lastShown = monotonicMilliseconds();
    } else {
        journalCheckpoint(kBusyCheckpointPages);
        if (monotonicMilliseconds() - lastShown >= kBusyShowMs) {
            showScreen();
            lastShown = monotonicMilliseconds();
        }
    }
    return true;
}

void serverEnd() {
    syncLog();
    closeLog();
    journalWriteWaitingNow();
    unwrittenAtEnd += journalWaiting();
    const std::string journalWhy = journalError();
    const bool lost = journalRecoveryDue() && journalLosses() > 0;
    journalDropWaiting();
    journalClose();
    closePrinterChannel();
    if (driverFound && currentDriver()) {
        sendQueued();
        currentDriver()->shutdown();
    }
    clearQueuedForDriver();
    linkUpkeepReset();
    driverFound = false;
    setReadyWaitEnding(nullptr);
    removePollSource(&journalRetry);
    removePollSource(&clockSecond);
    setBeforeWait(nullptr);
    setLogHandOff(nullptr);
    stopTerminal();
    if (unwrittenAtEnd > 0) {
        std::fprintf(stderr,
                     "crbase: %zu %s non scritti nell'archivio %s (%s): sono nel LOG, crbase li "
                     "aggiunge al prossimo avvio\n",
                     unwrittenAtEnd, unwrittenAtEnd == 1 ? "foglio" : "fogli", kJournalFile,
                     journalWhy.c_str());
        unwrittenAtEnd = 0;
    }
    if (lost) {
        std::fprintf(stderr,
                     "crbase: l'archivio %s è stato cancellato o sostituito durante il lavoro: i "
                     "fogli di prima sono nel LOG, crbase li aggiunge al prossimo avvio\n",
                     kJournalFile);
    }
}

int runServer() {
    std::unique_ptr<DriverBackend> backend = driverFromEnvironment();
    useDriver(backend.get());
    struct Ending {
        ~Ending() {
            serverEnd();
            useDriver(nullptr);
        }
    } ending;
    // Without a terminal to show the screen and read keys there is nothing to
    // run; the program ends as after a failed check, without a message.
    if (!serverChecks()) {
        holdWindowForMessage();
        return 0;
    }
    if (startTerminal()) {
        serverSetUp();
        while (serverPass()) {
        }
    }
    return 0;
}
