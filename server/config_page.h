// Race direction's configuration page: the settings read from "crbase.cfg",
// reviewed and changed by the operator at start-up, never written back; the
// link set-up at its end.
#pragma once

#include "console/text.h"

inline constexpr const char* kServerConfigFile = "crbase.cfg";

// The server's settings, one instance for the whole run.
struct ServerSettings {
    Text raceDirection;  // DIREZIONE: the server's own callsign
    Text relay;          // PONTE: the station connected first; empty = none
    Text node;           // NET: the node to be reached
};

extern ServerSettings serverSettings;

// Clears the screen's print area and draws the page (title bar, the three
// labels with their values from "crbase.cfg" at rows 7-9, the logo at row 6,
// column 40), lets the operator edit DIREZIONE, PONTE and NET in this order
// (each ended with ENTER), then runs setUpLink with raceDirection, relay and
// node. A missing or unreadable file leaves the fields as they were and is not
// reported; `errorFlag` is cleared first and may be 1 afterwards.
void serverConfigurationPage();

// Applies one line of "crbase.cfg" to the settings: the shared line rule
// (upper case; key before the first blank, value up to the next blank); only
// DIREZIONE, PONTE and NET take effect. A line with no blank changes nothing.
void applyServerConfigLine(const Text& line, ServerSettings& settings);
