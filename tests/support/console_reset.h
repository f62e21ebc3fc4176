// Puts the console's program-wide records back in their start state, for
// tests and fuzz targets: screen, error flag, keys, editor and window
// variants, window position and colour, log hand-off, clock event disarmed.
#pragma once

#include "console/clock.h"
#include "console/editor.h"
#include "console/errortrap.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/window.h"

inline void resetConsoleRecords() {
    resetScreen();
    errorFlag = 0;
    clearKeys();
    selectEditorVariant(EditorVariant::station);
    selectWindowVariant(WindowVariant::station);
    leftWithTab = 0;
    windowRow = 18;
    windowColumn = 1;
    messageColour = 15;
    setLogHandOff(nullptr);
    armClockTick(nullptr);
}
