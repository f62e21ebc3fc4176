/*
 * Runs console code against a script: each wait performs the next queued action or throws, and the
 * clock stands at a fixed time.
 */
#include "tests/support/console_fixture.h"

#include "console/editor.h"
#include "console/errortrap.h"
#include "console/keyboard.h"
#include "console/window.h"
#include "tests/support/console_reset.h"

TimeOfDay fixedTime{2026, 12, 22, 14, 5, 9, 0};

namespace {
TimeOfDay fixedSource() {
    return fixedTime;
}
}  // namespace

void ScriptedWaiter::wait() {
    ++waits;
    if (waits > limit || actions.empty()) throw OutOfScript();
    auto action = actions.front();
    // Taken off before it runs, so an action may queue others.
    actions.pop_front();
    action();
}

void pushKeys(std::initializer_list<Text> keys) {
    for (const Text& k : keys) pushKey(k);
}

void typeText(const Text& text) {
    for (char ch : text) pushKey(Text(1, ch));
}

void ConsoleTest::SetUp() {
    resetConsoleRecords();
    // Set again because a test may have changed it.
    fixedTime = TimeOfDay{2026, 12, 22, 14, 5, 9, 0};
    setTimeSource(fixedSource);
    setWaiter(&waiter);
}

void ConsoleTest::TearDown() {
    // The waiter is a member of the fixture and must not be used after it.
    setWaiter(nullptr);
    setTimeSource(nullptr);
    armClockTick(nullptr);
    clearKeys();
}

uint8_t colourAt(int row, int column) {
    return cellAt(row, column).colour;
}
