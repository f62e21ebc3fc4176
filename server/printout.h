// Race direction's paper record: the printer channel, held open for the whole
// run, and the printouts of decoded sheets and comments.
//
// The printer never holds the program up (printer.h): a printer that does
// not take data keeps its printouts queued, in order, and gets them later; a
// queued printout counts as printed here. A printout that is lost (a write
// that fails, one beyond the queue's bound, a job refused) raises the error
// trap, is counted, and the rest of the handling goes on; the fault stays
// visible through printerFault() until a later printout reaches the printer.
#pragma once

#include <memory>

#include "console/text.h"
#include "link/record_types.h"
#include "server/printer.h"

// Opens the printer the CR_PRINTER value names (see printer.h) as the printer
// channel and lets the program's wait serve it. On failure raises the error
// trap and leaves no channel.
void openPrinterChannel(const Text& value);

// Installs a printer as the channel (tests, other kinds of printer).
void usePrinterChannel(std::unique_ptr<Printer> printer);

// How long the way out gives queued printouts to reach a printer that is
// slow or stalled before it lets them go.
inline constexpr int kPrinterClosingMs = 500;

// Closes the channel, after at most kPrinterClosingMs for what is queued;
// safe when none is open.
void closePrinterChannel();

// True while the printer fails: from a failing write, or a printout lost,
// until a later printout reaches the printer (false without any printout
// while there is no channel); and while it is stalled (printouts wait and it
// has taken nothing for kPrinterStallMs), until it takes data again. A
// printout found lost since the last look raises the error trap.
bool printerFault();

// True while printouts handed to the printer still wait in its queue, in
// the program's memory only (a printer that is slow or does not take data).
bool printoutsWaiting();

// How many printouts were not printed since the channel was opened: lost to
// a failing write, beyond the queue's bound, or refused.
long printoutsNotPrinted();

// Writes text and then LF to the printer; adds no CR. The empty text gives a
// lone LF, an empty line on paper.
void printLine(const Text& text);

// Ends a printout (a sheet's, a comment's line): what was written since the
// last end goes to the printer as one printout, whole.
void endPrintout();

// The printout of a decoded sheet: heading (date and time read again), rule,
// stage line, an empty line, the five car lines, rule, ten empty lines; then
// the printout's end.
void printSheet(const ReceivedSheet& sheet);
