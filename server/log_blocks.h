// The sheet blocks race direction writes to "LOG", read back: the record from
// which the results journal can always be made again (crrebuild).
//
// A block is nine texts, each ending with CR, one right after the other: the
// heading "MESSAGGIO DA " + sender + "    " + "mm-dd-yyyy  hh:mm:ss", a rule
// of 48 "+", the stage line "PARTENZA PROVA n. " or "ARRIVO PROVA n. " + stage
// + "   FOGLIO n." + number, the five car lines "1) " to "5) " + car (on a
// finish sheet + "   TEMPO  " + time) and the rule again. The heading may
// follow, on the same line of the log, the start of a received line whose
// end came in the same poll; the raw received text itself can never give
// such a run of lines, as every line of it after its first starts with the
// sender's callsign and "> " (the node's delivered form). A member holding
// the text that separates it from the next ("   FOGLIO n.", "   TEMPO  ") is
// taken to end at the first such text; a sender holding "MESSAGGIO DA " to
// start after the last.
#pragma once

#include <cstdint>
#include <vector>

#include "console/text.h"
#include "link/record_types.h"

// A sheet as its block in the log holds it, and the moment its heading shows.
struct LoggedSheet {
    ReceivedSheet sheet;
    int64_t arrived = 0;  // Unix seconds (unixSeconds of the heading's date and time)
};

// The moment at the end of a heading (with or without its CR): its
// "mm-dd-yyyy  hh:mm:ss" as local time in Unix seconds. False when the
// heading does not end with such a date and time.
bool headingArrival(const Text& heading, int64_t& arrived);

// Every sheet block in the bytes of a log, in order; text that is not a whole
// block (banners, raw received text, comments, messages, a block cut short)
// is passed over.
std::vector<LoggedSheet> sheetsInLog(const Text& log);
