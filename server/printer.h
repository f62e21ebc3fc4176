// The printer race direction's printouts go to, named by CR_PRINTER: unset or
// empty, the file "prn" in the current folder; "cups:DEST" a CUPS destination
// ("cups:" the default one), which prints every printout as one job (see
// printer_cups.h); otherwise the path of a file or a device (such as
// /dev/usb/lp0), opened for appending, so earlier printouts are never lost,
// and every printout reaches it whole as soon as it is complete.
//
// Printer is the seam between the printouts and whatever takes their bytes, so
// that other kinds of printer can stand behind the same calls.
#pragma once

#include <memory>

#include "console/text.h"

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
    // written since the last end reaches the printer whole (a file or device:
    // one write(2); a CUPS destination: one job). Returns false when that
    // printout could not be printed, a full disk or a device gone away; what
    // part of it reached the printer is then unknown.
    virtual bool endPrintout() { return true; }
};

// The CR_PRINTER prefix that names a CUPS destination.
inline constexpr const char* kCupsPrefix = "cups:";

// Opens the printer a CR_PRINTER value names (the empty text: kDefaultPrinter
// in the current folder): after kCupsPrefix a CUPS destination, which must
// exist; else a file or device, opened for appending and created when missing.
// Returns nullptr when it cannot be opened.
std::unique_ptr<Printer> openPrinter(const Text& value);
