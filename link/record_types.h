// The record types the station fills in and the server decodes: the station's
// settings, the time sheet, and a sheet as race direction receives it.
#pragma once

#include <cstdint>

#include "console/text.h"

// The station's settings, read from "crpost.cfg" and reviewed on its
// configuration page.
struct StationSettings {
    Text ownCall;        // NOMINATIVO
    int16_t role = 0;    // STAZIONE: 1 start control, 2 finish control
    int16_t stage = 0;   // PROVA
    Text relay;          // PONTE; empty = none
    Text node;           // NET
    Text raceDirection;  // DIREZIONE
};

inline constexpr int kSheetLines = 5;

// The time sheet an operator types at a control.
struct Sheet {
    int16_t number = 0;
    Text carNumbers[kSheetLines];
    Text times[kSheetLines];
    Text comment;
    Text message;
    Text answer;
};

enum class SheetKind { start, finish };

// A sheet as the server decodes it; every member a text taken as received.
struct ReceivedSheet {
    SheetKind kind = SheetKind::start;
    Text sender;
    Text stage;
    Text sheetNumber;
    Text carNumbers[kSheetLines];
    Text times[kSheetLines];  // finish sheets only
};
