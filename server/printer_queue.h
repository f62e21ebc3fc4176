// The printouts a printer has been handed and has not printed yet, in the
// order they came, with the account of what became of each one.
//
// Every printout handed over gets the next number (1, 2, ...). It is either
// taken into the queue or, when the queue already holds `boundBytes` bytes
// and the printout would go past them, lost at once; a taken printout leaves
// the queue printed (its last byte written) or lost (a write error, a job
// refused). The printer is failing from a lost printout until one handed over
// after it has been printed: a printer that is only slow is never failing,
// one that lost something stays so until printing works again.
//
// The queue also keeps when the printer last took data (a printout taken
// into an empty queue starts the count): a printer that has taken nothing
// for kPrinterStallMs while printouts wait is stalled, until it takes data
// again. Nothing is thrown away for a stall; the printouts stay queued.
// Times are monotonic milliseconds passed in by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "console/text.h"

// Printouts a printer keeps at most while it does not take data: about two
// thousand sheets.
inline constexpr size_t kPrinterQueueBytes = 1 << 20;

// How long a printer may take nothing while printouts wait before it counts
// as stalled.
inline constexpr int64_t kPrinterStallMs = 10000;

class PrintoutQueue {
  public:
    explicit PrintoutQueue(size_t boundBytes = kPrinterQueueBytes) : bound_(boundBytes) {}

    // Hands a whole printout over. Returns true when it was taken (an empty
    // queue takes any printout; an empty printout is nothing to print and
    // gets no number); false when it was lost for the bound.
    bool take(Text printout, int64_t now);

    bool empty() const { return printouts_.empty(); }
    // The bytes of all the printouts held, the front one's unwritten rest.
    size_t bytes() const { return bytes_; }
    // The unwritten rest of the front printout; needs !empty().
    std::string_view rest() const;
    // The front printout whole, as handed over; needs !empty().
    const Text& front() const { return printouts_.front().bytes; }

    // `count` more bytes of the front printout were written (at most its
    // rest); at its end it counts as printed and leaves the queue.
    void wrote(size_t count, int64_t now);
    // The front printout could not be printed: it counts as lost and leaves
    // the queue. Needs !empty().
    void loseFront(int64_t now);

    // True from a lost printout until a later one has been printed.
    bool failing() const { return lastLost_ > lastPrinted_; }
    // How many printouts were lost (for the bound, or afterwards).
    long lost() const { return lost_; }
    // How many printouts wait.
    size_t count() const { return printouts_.size(); }
    // True while printouts wait and the printer has taken nothing (no byte
    // written, no printout settled) for kPrinterStallMs up to `now`.
    bool stalled(int64_t now) const { return !empty() && now - lastTaken_ >= kPrinterStallMs; }

  private:
    struct Printout {
        long number;
        Text bytes;
        size_t written = 0;
    };
    size_t bound_;
    std::deque<Printout> printouts_;
    size_t bytes_ = 0;
    long handedOver_ = 0;
    long lastLost_ = 0;
    long lastPrinted_ = 0;
    long lost_ = 0;
    int64_t lastTaken_ = 0;  // when the printer last took data, or the queue filled
};
