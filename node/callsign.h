// Callsigns as the node takes them from its clients and from the lines of its
// sessions: the AX.25 form, compared and carried in upper case.
#pragma once

#include "console/text.h"

// True when `call` is a callsign that AX.25 can carry: 1 to 6 letters or
// digits, then optionally "-" and an SSID from 0 to 15 (no leading zero).
// Letters of either case are accepted.
bool isValidCallsign(const Text& call);

// `call` with its letters in upper case: the form the node stores, compares
// and puts into frames.
Text canonicalCallsign(const Text& call);
