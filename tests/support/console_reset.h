// Puts the console's program-wide records back in their start state, for
// tests and fuzz targets: each module's own reset (screen, error flag, keys,
// editor, window), the clock event disarmed.
#pragma once

#include "console/clock.h"
#include "console/editor.h"
#include "console/errortrap.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/window.h"

inline void resetConsoleRecords() {
    resetScreen();
    resetErrorTrap();
    clearKeys();
    resetEditor();
    resetWindow();
    armClockTick(nullptr);
}
