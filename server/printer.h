// The printer race direction's printouts go to, named by CR_PRINTER: unset or
// empty, the file "prn" in the current folder; "cups:DEST" a CUPS destination
// ("cups:" the default one), which prints every printout as one job (see
// printer_cups.h); otherwise the path of a file, a device (such as
// /dev/usb/lp0) or a FIFO, opened for appending, so earlier printouts are
// never lost, and every printout reaches it whole, in the order printed.
//
// A printer never holds the program up. A file is written at once. A device
// or a FIFO is written without blocking: what it does not take now waits in a
// bounded queue (printer_queue.h) and is written from the program's one wait
// as soon as it takes data again, each printout whole, continued where a
// partial write stopped; a write error (a FIFO whose reader has gone, a full
// disk, the file-size limit) loses that printout and the next is tried. One
// that takes nothing for kPrinterStallMs while printouts wait is stalled
// until it takes data again; its printouts stay queued. A CUPS destination
// is served by the printing thread (printer_worker.h).
//
// Printer is the seam between the printouts and whatever takes their bytes, so
// that other kinds of printer can stand behind the same calls.
#pragma once

#include <cstddef>
#include <memory>

#include "console/text.h"
#include "console/wait.h"
#include "server/printer_queue.h"

#ifdef _WIN32
// On Windows "prn" is the parallel port's device, which a laptop seldom has:
// the printouts go to a file of their own instead, beside the log ("prn.txt"
// would not do: a device name stays one whatever its extension).
inline constexpr const char* kDefaultPrinter = "stampa.txt";
// The CR_PRINTER prefix that names a Windows printer ("printer:" the default
// one): each printout one job of the spooler, its bytes as they are (RAW).
inline constexpr const char* kSpoolerPrefix = "printer:";
#else
inline constexpr const char* kDefaultPrinter = "prn";
#endif

class Printer {
  public:
    virtual ~Printer() = default;
    // Takes the bytes of the printout under way. Returns false when they could
    // not be taken.
    virtual bool write(const Text& bytes) = 0;
    // Marks the end of one printout (a sheet's, a comment's line): what was
    // written since the last end is handed over whole. A printer without a
    // queue prints it now and returns false when it could not (a full disk, a
    // job refused: what part reached the paper is then unknown). A printer
    // with a queue returns true, and what becomes of the printout later is
    // told by failing() and notPrinted().
    virtual bool endPrintout() { return true; }
    // True from a printout this printer lost after endPrintout() took it
    // until one handed over after it has been printed.
    virtual bool failing() const { return false; }
    // How many printouts it took and then lost.
    virtual long notPrinted() const { return 0; }
    // True while printouts it took wait to reach the printer (queued, not
    // yet written whole): they are kept only in the program's memory.
    virtual bool holding() const { return false; }
    // True while printouts wait and the printer has taken nothing for
    // kPrinterStallMs; false again as soon as it takes data.
    virtual bool stalled() const { return false; }
    // What the program's wait watches for this printer (its descriptor
    // taking data again), or nullptr.
    virtual PollSource* pollSource() { return nullptr; }
    // At the end of the program: gives what is still queued at most
    // `milliseconds` to reach the printer; what is left then is let go.
    virtual void finish(int milliseconds) { (void)milliseconds; }
};

// The CR_PRINTER prefix that names a CUPS destination.
inline constexpr const char* kCupsPrefix = "cups:";

// Opens the printer a CR_PRINTER value names (the empty text: kDefaultPrinter
// in the current folder): after kCupsPrefix a CUPS destination, which must
// exist; else a file, device or FIFO, opened for appending and created as a
// file when missing. A FIFO must have its reader. Returns nullptr when it
// cannot be opened.
std::unique_ptr<Printer> openPrinter(const Text& value);

// The printer on an open descriptor, which it owns from then on: a regular
// file written at once, anything else (device, pipe, FIFO) made non-blocking
// and written through a queue of at most `queueBytes`.
std::unique_ptr<Printer> printerOnDescriptor(int fd, size_t queueBytes = kPrinterQueueBytes);
