// The program-wide error trap. A step that fails at run time calls
// raiseError() and skips the rest of itself; the program goes on with its next
// step. Nothing is shown, and the trap never clears the flag: code that cares
// clears `errorFlag` before a risky step and tests it afterwards.
#pragma once

#include <cstdint>

// 0 or 1; set to 1 by raiseError(), cleared only by the programs themselves.
extern int16_t errorFlag;

// Records a run-time failure: `errorFlag` becomes 1.
void raiseError();

// Clears `errorFlag`, for tests.
void resetErrorTrap();
