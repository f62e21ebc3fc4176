// The printer as a CUPS destination: CR_PRINTER "cups:DEST", or "cups:" for
// the default destination. What is written between two ends of a printout is
// held and then sent as one job through libcups: plain text (text/plain) in
// UTF-8, each code page 437 character as its glyph, the control codes (CR, LF,
// FF) as they are. The destination's name is only ever handed to libcups.
//
// The destination must exist when the printer is opened (at start-up). A job
// that CUPS refuses later (the queue no longer accepts jobs or is gone, the
// scheduler does not answer) makes endPrintout() fail; that printout is lost
// and the next one is tried afresh. Since every exchange can wait for the
// scheduler, openPrinter() puts this printer behind a thread of its own
// (printer_worker.h). The server asked is the one the usual CUPS
// settings name (CUPS_SERVER, client.conf); every exchange with it has a
// bounded wait.
#pragma once

#include <memory>
#include <string>

#include "console/text.h"
#include "server/printer.h"

// Opens the CUPS destination named `destination` (empty: the default
// destination). Returns nullptr when the server does not answer or has no such
// destination.
std::unique_ptr<Printer> openCupsPrinter(const Text& destination);

// The printout's bytes as a text/plain job carries them: codes 0-31 unchanged,
// every other code as the UTF-8 of its code page 437 glyph (127 is U+2302).
std::string printoutText(const Text& bytes);
