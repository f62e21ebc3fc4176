// Start-up, main loop and the way out of crbase.
#include "server/server.h"

#include <cstdlib>
#include <memory>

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
    serverConfigurationPage();
    keepLinkUp(serverSettings.raceDirection, serverSettings.relay, serverSettings.node,
               monotonicMilliseconds());
    drawWorkingScreen();
}

bool serverPass() {
    serverPoll();
    if (!receivedText.empty()) showMessage(receivedText);
    linkUpkeepReceived(receivedText, monotonicMilliseconds());
    finishReception();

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
    if (key.empty() && receivedText.empty() && !driverStatus()) {
        addPollSource(linkUpkeepDeadline());
        waitForEvent();
        removePollSource(linkUpkeepDeadline());
        lastShown = monotonicMilliseconds();
    } else if (monotonicMilliseconds() - lastShown >= kBusyShowMs) {
        showScreen();
        lastShown = monotonicMilliseconds();
    }
    return true;
}

void serverEnd() {
    syncLog();
    closeLog();
    journalWriteWaitingNow();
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
