// Callsigns as the node takes them from its clients and from the lines of its
// sessions: the AX.25 form, compared and carried in upper case.
#pragma once

#include "console/text.h"

// True when `call` is a callsign that AX.25 can carry: 1 to 6 letters or
// digits, then optionally "-" and an SSID of one or two digits from 0 to 15.
// Letters of either case are accepted.
bool isValidCallsign(const Text& call);

// `call` in the form the node stores, compares and puts into frames: letters
// in upper case and, for a valid callsign, the SSID without leading zeros and
// left out when it is 0 ("i1abc-07" is "I1ABC-7", "NET-0" is "NET").
Text canonicalCallsign(const Text& call);
