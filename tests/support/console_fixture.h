// Test support for the console: a scripted wait, a fixed clock, and a fixture
// that puts every program-wide record back in its start state.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>

#include "console/clock.h"
#include "console/screen.h"
#include "console/text.h"
#include "console/wait.h"

// Thrown by the scripted wait when the test has nothing more to give: a
// program that waits for a key the test never sends ends the test this way.
struct OutOfScript : std::runtime_error {
    OutOfScript() : std::runtime_error("the program waited with nothing left in the script") {}
};

// Each wait runs the next scripted action (push a key, receive text, advance
// the clock...); with none left it throws OutOfScript.
class ScriptedWaiter : public Waiter {
  public:
    std::deque<std::function<void()>> actions;
    int waits = 0;
    int limit = 100000;  // waits allowed before the test is taken to hang
    void wait() override;
};

// The fixed time the clock source gives in tests; tests may change it.
extern TimeOfDay fixedTime;

// Pushes each key of the list, in order.
void pushKeys(std::initializer_list<Text> keys);
// Pushes each character of text as one key.
void typeText(const Text& text);

// Resets screen, error flag, keys, editor and window variants, window position,
// colour and log hand-off; installs a ScriptedWaiter and the fixed clock.
class ConsoleTest : public ::testing::Test {
  protected:
    ScriptedWaiter waiter;
    void SetUp() override;
    void TearDown() override;
};

// The colour attribute and code of one cell, for compact assertions.
uint8_t colourAt(int row, int column);
