/*
 * Passes characters between the programs and one installed backend, held as a plain pointer that
 * useDriver() sets and nothing here deletes. Sending either waits until the backend is ready
 * (driverSend) or asks once and gives up (driverSendIfReady). Receiving drains the backend up to a
 * connection boundary (driverPoll) or goes step by step through the small functions. With no
 * backend installed, sends hand nothing over and reads give empty or zero results.
 */
#include "link/driver.h"

#include <cstdlib>

#include "console/control_codes.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "console/wait.h"

namespace {
DriverBackend* backend = nullptr;

void defaultEnding() {
    setPrintArea(1, kRows);
    clearPrintArea();
    // std::exit() does not unwind the stack, so a backend owned by a local variable would not be
    // destroyed; shutdown() is its chance to send what it still holds.
    if (backend) backend->shutdown();
    stopTerminal();
    std::exit(0);
}

void (*readyWaitEnding)() = defaultEnding;

// A driver that is never ready must not keep the operator from leaving: the
// wait reads the keys the terminal brings, and an ALT-X among them ends the
// program; the other keys stay queued for the main loop.
void endOnAltX() {
    if (keyWaiting(extendedKey(kScanAltX))) readyWaitEnding();
}
}  // namespace

void useDriver(DriverBackend* b) {
    backend = b;
}

DriverBackend* currentDriver() {
    return backend;
}

int16_t driverPresent() {
    return backend && backend->present() ? 1 : 0;
}

void driverSend(const Text& text) {
    if (!backend) return;
    while (!backend->ready()) {
        endOnAltX();
        waitForEvent();
        // Looked at again after the wait, so that an ALT-X which arrived during it counts even
        // when the driver has just become ready and the loop ends.
        endOnAltX();
    }
    for (char ch : text) backend->sendCharacter(static_cast<uint8_t>(ch));
}

bool driverSendIfReady(const Text& text) {
    if (!backend || !backend->ready()) return false;
    for (char ch : text) backend->sendCharacter(static_cast<uint8_t>(ch));
    return true;
}

void setReadyWaitEnding(void (*ending)()) {
    readyWaitEnding = ending ? ending : defaultEnding;
}

Text driverPoll() {
    uint16_t boundaries = 0;
    return driverPoll(boundaries);
}

Text driverPoll(uint16_t& boundaries) {
    Text result;
    boundaries = 0;
    if (!backend) return result;
    backend->service();
    boundaries = backend->boundaries();
    // The count is taken after service() and compared before each character, so one result never
    // joins text from both sides of a boundary.
    while (backend->status() && backend->boundaries() == boundaries) {
        result.push_back(static_cast<char>(backend->getCharacter()));
    }
    return result;
}

void driverService() {
    if (backend) backend->service();
}

bool driverStatus() {
    return backend && backend->status();
}

uint8_t driverGetCharacter() {
    return backend ? backend->getCharacter() : 0;
}

uint16_t driverBoundaries() {
    return backend ? backend->boundaries() : 0;
}

uint16_t driverConnection() {
    return backend ? backend->connection() : 0;
}

std::vector<Text> setUpLines(const Text& ownCall, const Text& relay, const Text& node) {
    std::vector<Text> lines{Text{kEsc} + "s 1" + kCR, Text{kEsc} + "d" + kCR,
                            Text{kEsc} + "i " + ownCall + kCR};
    if (!relay.empty() && relay != node) {
        lines.push_back(Text{kEsc} + "C " + relay + kCR);
        lines.push_back("C " + node + kCR);
    } else {
        lines.push_back(Text{kEsc} + "C " + node + kCR);
    }
    return lines;
}

void setUpLink(const Text& ownCall, const Text& relay, const Text& node) {
    for (const Text& line : setUpLines(ownCall, relay, node)) driverSend(line);
}
