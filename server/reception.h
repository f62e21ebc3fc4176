// Race direction's reception: everything the driver has received is taken at
// each poll, kept for the raw display, and assembled into lines; each line
// completed by CR is recognised and handled at once. A start or finish sheet
// is shown as a coloured block, printed and acknowledged; a comment ("NOTE:")
// is shown and printed; a message ("MSG:") is shown. The message window hands
// everything it shows to the log.
#pragma once

#include <cstddef>

#include "console/text.h"

// Every character the last serverPoll took from the driver, control
// characters included; empty when nothing was received.
extern Text receivedText;

// The characters with codes 32-255 received since the last CR, kept from poll
// to poll; emptied after each CR.
extern Text lineBuffer;

// The longest line kept for decoding. The characters of a longer line beyond
// it are dropped from lineBuffer (they stay in receivedText); at its CR the
// line is not handled at all: it was shown raw and logged, nothing more.
inline constexpr size_t kLineBufferLimit = 4096;

// The most a poll takes from the driver. An acknowledgement's ready wait lets
// the link bring more text meanwhile, so under a steady flood a poll that
// drained everything might never end; what is left waits for the next pass,
// after the keyboard has been read.
inline constexpr size_t kPollLimit = 64 * 1024;

// Takes every character waiting in the driver (driverService, then status; while
// one waits: get it, status again) into receivedText and lineBuffer, handling
// each line at its CR before the next character is taken; at most kPollLimit
// characters. Never waits, except in driverSend of an acknowledgement.
// `messageColour` is 15 on return.
void serverPoll();

// Handles one complete line (without its CR) by the four rules in order, each
// on the line as the earlier ones left it: start sheet, finish sheet, comment,
// message. The decoded sheet starts empty for every line.
void handleReceivedLine(Text& line);

// Empties lineBuffer and forgets an overflow (start of a run, tests).
void resetReception();
