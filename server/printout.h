// Race direction's paper record: the printer channel, held open for the whole
// run, and the printouts of decoded sheets and comments.
//
// A write that fails is skipped (the error trap is raised) and the rest of the
// handling goes on; the fault stays visible through printerFault() until a
// later write succeeds.
#pragma once

#include <memory>

#include "console/text.h"
#include "link/records.h"
#include "server/printer.h"

// Opens the printer the CR_PRINTER value names (see printer.h) as the printer
// channel. On failure raises the error trap and leaves no channel.
void openPrinterChannel(const Text& value);

// Installs a printer as the channel (tests, other kinds of printer).
void usePrinterChannel(std::unique_ptr<Printer> printer);

// Closes the channel; safe when none is open.
void closePrinterChannel();

// True while the last write to the printer, or the end of the last printout,
// failed (or there was no channel).
bool printerFault();

// Writes text and then LF to the printer; adds no CR. The empty text gives a
// lone LF, an empty line on paper.
void printLine(const Text& text);

// Ends a printout (a sheet's, a comment's line): a printer that prints whole
// documents prints what it was given since the last end as one. A printout
// that cannot be printed counts as a failing write.
void endPrintout();

// The printout of a decoded sheet: heading (date and time read again), rule,
// stage line, an empty line, the five car lines, rule, ten empty lines; then
// the printout's end.
void printSheet(const ReceivedSheet& sheet);
