// The sheet blocks race direction writes to "LOG", read back: the record from
// which the results journal can always be made again (crrebuild, and crbase
// at start for the sheets its journal lacks).
//
// A block is nine texts, each ending with CR, one right after the other: the
// heading "MESSAGGIO DA " + sender + "    " + "mm-dd-yyyy  hh:mm:ss", a rule
// of 48 "+", the stage line "PARTENZA PROVA n. " or "ARRIVO PROVA n. " + stage
// + "   FOGLIO n." + number, the five car lines "1) " to "5) " + car (on a
// finish sheet + "   TEMPO  " + time) and the rule again.
//
// Which blocks race direction wrote. Received text is logged raw and may hold
// anything, a block's words included (over tcp: and serial: a line carries no
// "CALL> " of the node). What sets race direction's own blocks apart is where
// they stand: the blocks of a poll are written, with its "NOTE:" and "MSG:"
// texts, in one run before the raw text of that poll, and that raw text holds
// the line each block was decoded from. So a block is taken only when the
// line it came from follows it: a received line, decoded as reception decodes
// (takeSheets), that gives exactly the sheet the block shows. The first line
// after a run may have begun in an earlier poll: it is the text of the log
// line the run starts on, before the run, joined to the text after the run.
// The lines of a run's blocks come in the order of its blocks, all within
// one poll's raw text (kPollLimit) of its end; a line answers one block.
// A run that raw text made is found out because its lines do not follow it,
// so raw text shaped like a block, a run or a part of one is never taken;
// when a run's end holds raw text shaped like more texts, the part of the
// run whose lines follow is taken (up to its last block first). The sheet taken is the one decoded
// from the line, with the moment of the block's heading.
//
// What the log cannot tell apart: raw text that holds, after the start of a
// line with no sheet in it, a block and then the rest of a sheet line that
// gives that block, is byte for byte what race direction writes for a sheet
// line whose characters arrived in two polls. Such a sheet is taken; the
// station could have sent the whole line as well.
#pragma once

#include <cstdint>
#include <string>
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

// The sheets one received line gives, in the order reception handles them:
// a start sheet when the start rule holds, then a finish sheet when the
// finish rule holds on what the first decoding left. The line is left as the
// decodings left it, for the comment and message rules.
std::vector<ReceivedSheet> takeSheets(Text& line);

// Every sheet block race direction wrote in the bytes of a log, in order;
// everything else (banners, raw received text, comments, messages, a block
// cut short, text shaped like a block) is passed over.
std::vector<LoggedSheet> sheetsInLog(const Text& log);

// Reads the log at path whole. Only a regular file is read (a FIFO or a
// device is never waited on, a folder is refused). False with the reason in
// `why` (in Italian, as the programs say it).
bool readLogFile(const std::string& path, Text& bytes, std::string& why);
