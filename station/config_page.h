// The station's configuration page: the settings read from "crpost.cfg" in
// the current directory, shown for review and changed by the operator, then
// the link set-up. Nothing is ever written back to the file.
#pragma once

#include "console/text.h"

// The file the page reads, in the current directory.
inline constexpr const char* kStationConfigFile = "crpost.cfg";

// Applies one line of the configuration file to `settings` by the line rule:
// upper-cased, key before the first blank, value up to the next blank.
// NOMINATIVO, PONTE, NET and DIREZIONE take the value; STAZIONE "PARTENZA" or
// "ARRIVO" sets role 1 or 2 and any other value leaves the role; PROVA is read
// by the number rule (a value outside -32768..32767 leaves the stage and sets
// `errorFlag`). Any other key, and a line with no blank, change nothing.
void applyStationConfigLine(const Text& line);

// Runs the page: clears `errorFlag` and rows 1-24, draws the title bar, reads
// the configuration file (a missing or unreadable one leaves the settings as
// they are, silently), shows the six fields at rows 5-10 and the logo at row
// 16, column 40, lets the operator edit the fields in order (waiting for keys,
// the clock running), sets `role` (1 for the text "PARTENZA" after upper-casing,
// else 2) and `stage` (number rule; refused values keep the stage), runs
// setUpLink(ownCall, relay, node) and sets the sheet number to 1.
void stationConfigurationPage();
