// Callsigns as AX.25 carries them: the one rule the `agw:` terminal and
// crnode check callsigns by, and the form both compare and send them in.
#pragma once

#include "console/text.h"

// True when `text` is a callsign AX.25 can carry: 1 to 6 letters and digits,
// optionally "-" and an SSID of one or two digits, 0-15; letters of either
// case. normalized (set only when true): upper case, the SSID without leading
// zeros and left out when it is 0 ("i1abc-07" is "I1ABC-7", "NET-0" is "NET").
bool ax25Callsign(const Text& text, Text& normalized);

// True when ax25Callsign takes `call`.
bool isValidCallsign(const Text& call);

// `call` in the form it is stored, compared and put into frames in: the
// normalized form of a valid callsign, any other text in upper case.
Text canonicalCallsign(const Text& call);
