// The queue of printouts and its account.
#include "server/printer_queue.h"

#include <algorithm>

bool PrintoutQueue::take(Text printout) {
    if (printout.empty()) return true;  // nothing to print
    const long number = ++handedOver_;
    // A printout larger than the bound could never print if an empty queue refused it. With bound
    // 100 and 80 held, 20 more fit, 21 are lost.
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

void PrintoutQueue::wrote(size_t count) {
    Printout& p = printouts_.front();
    // Capped at the rest, so that the unsigned bytes_ cannot wrap.
    count = std::min(count, p.bytes.size() - p.written);
    p.written += count;
    bytes_ -= count;
    if (p.written < p.bytes.size()) return;
    lastPrinted_ = p.number;
    printouts_.pop_front();
}

void PrintoutQueue::loseFront() {
    const Printout& p = printouts_.front();
    // wrote() has already taken off the written part: of 100 bytes with 30 written, 70 go here.
    bytes_ -= p.bytes.size() - p.written;
    lastLost_ = p.number;
    ++lost_;
    printouts_.pop_front();
}
