// The printing thread: a printer whose printing can block (a CUPS destination
// waits for its scheduler's answers, a Windows printer for its spooler, a
// Windows device or pipe for the far end) served by a thread of its own, so
// that the program never waits for it. Linux and Windows share it.
//
// The printer in front takes each printout at once into a bounded queue
// (printer_queue.h); the thread hands the printouts, in order and one at a
// time, to the printer behind, each as one write and one end of printout,
// and notes whether it was printed. The program's thread asks failing(),
// stalled() and notPrinted() when it draws its marks. Only the thread touches
// the printer behind.
#pragma once

#include <cstddef>
#include <memory>

#include "server/printer.h"
#include "server/printer_queue.h"

// Puts `behind` (a printer without a queue, whose endPrintout() says whether
// the printout was printed) on a thread of its own, with a queue of at most
// `queueBytes`. A printout handed over while nothing waits is given up to
// `settleMs` to be printed before endPrintout() returns, so that a printer
// that fails at once is known at once (0: endPrintout() never waits).
// finish() waits at most its time for the queue to empty; a printout still
// in the hands of the printer behind then is left to the thread, which ends
// after it.
std::unique_ptr<Printer> printerOnItsOwnThread(std::unique_ptr<Printer> behind,
                                               size_t queueBytes = kPrinterQueueBytes,
                                               int settleMs = 0);
