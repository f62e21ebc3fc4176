// The station's start-up, its main loop between radio and keyboard, and the
// way out through ALT-X.
#include "station/station.h"

#include "console/clock.h"
#include "console/control_codes.h"
#include "console/editor.h"
#include "console/errortrap.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "console/wait.h"
#include "console/window.h"
#include "link/driver_config.h"
#include "link/link_upkeep.h"
#include "station/clock_tick.h"
#include "station/config_page.h"
#include "station/main_screen.h"
#include "station/outbox.h"
#include "station/outbox_traffic.h"
#include "station/outbox_view.h"
#include "station/records.h"
#include "station/sheet_entry.h"
#include "station/transmit.h"

namespace {

// The records of a pass: what the poll gave, the key read and the scan code of
// an extended key.
struct Pass {
    Text receivedText;
    uint16_t receivedBoundaries = 0;  // the driver's boundaries before it
    Text key;
    Text extendedKey;
};
Pass pass;

// While every pass finds work (a flood of received text) the loop never
// waits, and the wait is where the screen reaches the terminal; so a busy loop
// shows the screen itself at this interval.
constexpr int64_t kBusyShowMs = 50;
int64_t lastShown = 0;

void showWhenBusy() {
    if (monotonicMilliseconds() - lastShown < kBusyShowMs) return;
    flushScreen();
    lastShown = monotonicMilliseconds();
}

}  // namespace

bool stationCheckDriver(DriverBackend* driver) {
    errorFlag = 0;
    armClockTick(clockTick);
    fillRoleLabel();
    useDriver(driver);
    if (driverPresent() == 0) {
        armClockTick(nullptr);
        printPlainLine(kDriverAbsent);
        explainAbsentDriver(driver);
        return false;
    }
    return true;
}

void stationSetUp() {
    selectEditorVariant(EditorVariant::station);
    selectWindowVariant(WindowVariant::station);
    stationConfigurationPage();
    keepLinkUp(settings.ownCall, settings.relay, settings.node, monotonicMilliseconds());
    outboxStart(monotonicMilliseconds());
    runDueClockTick();
    drawMainScreen();
    runDueClockTick();
    clearForm();
    drawForm();
    drawOutboxStatus();
}

bool stationPass() {
    runDueClockTick();
    pass.receivedText = driverPoll(pass.receivedBoundaries);
    if (!pass.receivedText.empty()) {
        showMessage(pass.receivedText);
        outboxReceived(pass.receivedText, pass.receivedBoundaries);
        linkUpkeepReceived(pass.receivedText, monotonicMilliseconds());
    }
    runDueClockTick();

    pass.key = readKey();
    pass.extendedKey.clear();
    if (pass.key.size() == 2 && pass.key[0] == kNul) {
        pass.extendedKey = pass.key.substr(1);
        pass.key.clear();
    }
    if (pass.extendedKey == Text(1, kScanAltX)) {
        setPrintArea(1, kRows);
        clearPrintArea();
        return false;
    }
    if (pass.extendedKey == Text(1, kScanResendAll)) outboxResendAll();
    if (pass.extendedKey == Text(1, kScanOutboxView)) showOutboxView();
    if (pass.key.empty()) {
        if (linkUpkeepStep(monotonicMilliseconds(), pendingKeys() > 0)) {
            outboxConnectStarted(monotonicMilliseconds());
            showWhenBusy();
            return true;
        }
        if (outboxStep(monotonicMilliseconds())) {
            showWhenBusy();
            return true;
        }
        // The key check services the link too: text it brought waits in the
        // driver and is taken by the next pass instead of a wait.
        if (pass.extendedKey.empty() && pass.receivedText.empty() && !driverStatus()) {
            addPollSource(linkUpkeepDeadline());
            outboxWait();
            removePollSource(linkUpkeepDeadline());
            lastShown = monotonicMilliseconds();
        } else {
            showWhenBusy();
        }
        return true;
    }
    if (pass.key == Text(1, kTab)) {
        clearSheetNotSent();
        enterSheet();
        runDueClockTick();
        if (sheet.answer == "S") {
            transmitSheet();
        } else {
            showSheetNotSent();
        }
        pass.key.clear();
    } else {
        outboxOperatorKey(pass.key, monotonicMilliseconds());
        linkUpkeepOperatorKey(pass.key, monotonicMilliseconds());
    }
    driverSend(pass.key);
    showWhenBusy();
    return true;
}

int runStation() {
    std::unique_ptr<DriverBackend> driver = driverFromEnvironment();
    if (!stationCheckDriver(driver.get())) {
        holdWindowForMessage();
        return 0;
    }
    if (!startTerminal()) {
        armClockTick(nullptr);
        printPlainLine(kNoTerminal);
        driver->shutdown();
        holdWindowForMessage();
        return 0;
    }
    stationSetUp();
    while (stationPass()) {
    }
    outboxClose();
    linkUpkeepReset();
    armClockTick(nullptr);
    driver->shutdown();
    stopTerminal();
    useDriver(nullptr);
    return 0;
}
