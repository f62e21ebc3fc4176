// The queue of sheets waiting for the results journal.
#include "server/journal_queue.h"

#include <deque>

#include "console/clock.h"
#include "server/journal.h"

namespace {

// Holds decoded sheets in arrival order until the journal has committed them. journalKeep appends
// at the back, and both write functions go through writeFront, which takes sheets off the front
// only after the commit. A failed try therefore loses nothing and only sets the pause that
// journalWriteWaiting respects.
struct WaitingSheet {
    ReceivedSheet sheet;
    int64_t arrived;
};

std::deque<WaitingSheet> waiting;
int64_t pauseUntil = -1;  // after a failed try

bool writeFront() {
    journalBeginPass();
    size_t written = 0;
    for (const WaitingSheet& w : waiting) {
        // The batch limit is tested first, so no sheet is recorded without being counted in
        // written.
        if (written == kJournalBatch || !journalSheet(w.sheet, w.arrived)) break;
        ++written;
    }
    // Read before journalEndPass, whose successful commit of the earlier sheets could clear a
    // journalSheet failure.
    const bool failed = journalFailed();
    if (journalEndPass() && written > 0) {
        // With 300 waiting, a full batch removes 256 and leaves 44.
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(written));
    }
    pauseUntil = failed || journalFailed() ? monotonicMilliseconds() + kJournalRetryMs : -1;
    return waiting.empty();
}

}  // namespace

bool journalKeep(const ReceivedSheet& sheet, int64_t arrived) {
    if (waiting.size() >= kJournalQueueLimit) return false;
    waiting.push_back(WaitingSheet{sheet, arrived});
    return true;
}

bool journalWriteWaiting() {
    if (waiting.empty()) return true;
    if (pauseUntil >= 0 && monotonicMilliseconds() < pauseUntil) return false;
    return writeFront();
}

bool journalWriteWaitingNow() {
    return waiting.empty() || writeFront();
}

size_t journalWaiting() {
    return waiting.size();
}

int64_t journalRetryAt() {
    if (waiting.empty()) return -1;
    return pauseUntil >= 0 ? pauseUntil : monotonicMilliseconds();
}

void journalDropWaiting() {
    waiting.clear();
    pauseUntil = -1;
}

bool journalMarked() {
    return journalFailed() || !waiting.empty();
}
