// Race direction's reception: everything the driver has received is taken at
// each poll, kept for the raw display, and assembled into lines; each line
// completed by CR is recognised and handled at once. A start or finish sheet
// is shown as a coloured block, printed, handed to the results journal and
// acknowledged; a comment ("NOTE:") is shown and printed; a message ("MSG:")
// is shown. The message window hands everything it shows to the log.
//
// An acknowledgement is a promise that the sheet is safe, so it is held until
// the end of the pass (finishReception): the log synced to disk with the
// sheet's block in it, and the sheet committed to the journal or waiting in
// its queue. A sheet that neither the log nor the printer took is not
// acknowledged: its control sends it again. A printout still waiting in the
// printer's queue is in memory only: with the log failing, it does not make
// its sheet safe. The acknowledgements then wait
// for the driver in the outgoing queue (outgoing.h) and never hold the loop.
#pragma once

#include <cstddef>

#include "console/text.h"

// Every character the last serverPoll took from the driver, control
// characters included; empty when nothing was received.
extern Text receivedText;

// The characters with codes 32-255 received since the last CR, kept from poll
// to poll; emptied after each CR, and when the driver's boundaries move (the
// connection ended or changed): a line cut that way is shown and logged raw
// but never handled.
extern Text lineBuffer;

// The longest line kept for decoding. The characters of a longer line beyond
// it are dropped from lineBuffer (they stay in receivedText); at its CR the
// line is not handled at all: it was shown raw and logged, nothing more.
inline constexpr size_t kLineBufferLimit = 4096;

// The most a poll takes from the driver. Under a steady flood a poll that
// drained everything might never end, and the acknowledgements wait for its
// end; what is left waits for the next pass, after the keyboard has been
// read.
inline constexpr size_t kPollLimit = 64 * 1024;

// Takes every character waiting in the driver (driverService, then status; while
// one waits: get it, status again) into receivedText and lineBuffer, handling
// each line at its CR before the next character is taken; at most kPollLimit
// characters. Never waits; the acknowledgements of the sheets it handled are
// held for finishReception. `messageColour` is 15 on return.
void serverPoll();

// The end of a pass's reception, once its raw text is shown: the log written
// and synced, the journal given its waiting sheets (journalWriteWaiting), then
// the acknowledgement of every sheet held, in order, put in the outgoing
// queue when the sheet is safe (its block on disk in the log, or its printout
// written to the printer with nothing left in its queue; and committed to the journal or waiting in
// its queue), else dropped; then the outgoing queue sent as far as the driver is ready.
void finishReception();

// Handles one complete line (without its CR) by the four rules in order, each
// on the line as the earlier ones left it: start sheet, finish sheet, comment,
// message. The decoded sheet starts empty for every line.
void handleReceivedLine(Text& line);

// Empties lineBuffer, forgets an overflow, held acknowledgements, the
// outgoing queue and the journal's waiting sheets (start of a run, tests).
void resetReception();
