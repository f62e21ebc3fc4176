// The queue of printouts and its account.
#include "server/printer_queue.h"

#include <algorithm>

bool PrintoutQueue::take(Text printout, int64_t now) {
    if (printout.empty()) return true;  // nothing to print
    // A printout lost below uses up its number too, so failing() can compare which came later.
    const long number = ++handedOver_;
    // Restarts the stall clock, so time spent with an empty queue never counts as a stall.
    if (printouts_.empty()) lastTaken_ = now;
    // With a bound of 100 and 80 bytes waiting, 20 more fit and 21 are lost.
    if (!printouts_.empty() && bytes_ + printout.size() > bound_) {
        lastLost_ = number;
        ++lost_;
        return false;
    }
    bytes_ += printout.size();
    printouts_.push_back(Printout{number, std::move(printout)});
    return true;
}

std::string_view PrintoutQueue::rest() const {
    const Printout& p = printouts_.front();
    return std::string_view(p.bytes).substr(p.written);
}

void PrintoutQueue::wrote(size_t count, int64_t now) {
    Printout& p = printouts_.front();
    count = std::min(count, p.bytes.size() - p.written);
    if (count > 0) lastTaken_ = now;
    p.written += count;
    bytes_ -= count;
    if (p.written < p.bytes.size()) return;
    lastPrinted_ = p.number;
    printouts_.pop_front();
}

void PrintoutQueue::loseFront(int64_t now) {
    const Printout& p = printouts_.front();
    lastTaken_ = now;
    // wrote() already subtracted the written part: with 40 of 100 bytes written, 60 come off here.
    bytes_ -= p.bytes.size() - p.written;
    lastLost_ = p.number;
    ++lost_;
    printouts_.pop_front();
}
