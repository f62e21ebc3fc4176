// The queue of sheets waiting for the results journal.
#include "server/journal_queue.h"

#include <deque>
#include <map>

#include "console/clock.h"
#include "server/journal.h"

namespace {

// Holds sheets in memory, oldest first, until the journal has committed them. journalKeep appends,
// and each write goes through writeFront, which offers one batch from the front and erases it only
// after the commit, so a failed try keeps both sheets and order. Recovery compares the log with
// journal and queue together and passes what is lacking through the same queue. This state is
// shared without a lock, so calls must not overlap.
struct WaitingSheet {
    ReceivedSheet sheet;
    int64_t arrived;
};

std::deque<WaitingSheet> waiting;
int64_t pauseUntil = -1;  // after a failed try
bool recoveryAsked = false;
unsigned lossesRecovered = 0;  // journalLosses() at the last recovery

// The key of a sheet: every field, each ended by a NUL (received texts hold
// none).
Text sheetKey(const ReceivedSheet& s) {
    Text key = Text(1, s.kind == SheetKind::start ? 'P' : 'A');
    // The NUL keeps neighbouring fields apart: "AB" then "1" must not give the same key as "A"
    // then "B1".
    for (const Text* field : {&s.sender, &s.stage, &s.sheetNumber}) key += *field + '\0';
    for (int i = 0; i < kSheetLines; ++i) key += s.carNumbers[i] + '\0' + s.times[i] + '\0';
    return key;
}

bool writeFront() {
    journalBeginPass();
    size_t written = 0;
    for (const WaitingSheet& w : waiting) {
        // A refused sheet ends the batch, since going on would write later sheets before it.
        if (written == kJournalBatch || !journalSheet(w.sheet, w.arrived)) break;
        ++written;
    }
    const bool failed = journalFailed();
    if (journalEndPass() && written > 0) {
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(written));
    }
    // A failure seen before or after the commit starts the pause: failing at 1000 ms,
    // journalWriteWaiting tries again from 1250.
    pauseUntil = failed || journalFailed() ? monotonicMilliseconds() + kJournalRetryMs : -1;
    return waiting.empty();
}

// Writes the queue's front until no more than `left` sheets wait or the
// journal takes nothing.
void writeWhileTaken(size_t left) {
    while (waiting.size() > left) {
        const size_t before = waiting.size();
        writeFront();
        // Progress is judged by size because writeFront also returns false when a full batch went
        // in and more sheets wait.
        if (waiting.size() == before) break;
    }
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

int64_t journalRecover(const std::vector<LoggedSheet>& logged) {
    // Each distinct sheet: how often the journal holds it, then how often
    // the log has shown it so far.
    struct Seen {
        int64_t held;
        int64_t shown = 0;
    };
    std::map<Text, Seen> seen;
    std::map<Text, int64_t> queued;
    for (const WaitingSheet& w : waiting) ++queued[sheetKey(w.sheet)];
    std::vector<const LoggedSheet*> missing;
    for (const LoggedSheet& l : logged) {
        Text key = sheetKey(l.sheet);
        auto at = seen.find(key);
        if (at == seen.end()) {
            const int64_t held = journalCount(l.sheet);
            // Nothing has been queued yet, so giving up here leaves the queue as it was.
            if (held < 0) return -1;
            auto q = queued.find(key);
            at = seen.emplace(std::move(key), Seen{held + (q == queued.end() ? 0 : q->second)})
                     .first;
        }
        // With one copy in the journal and one queued, held is 2, so only the log's third showing
        // is missing.
        if (++at->second.shown > at->second.held) missing.push_back(&l);
    }
    int64_t added = 0;
    for (const LoggedSheet* l : missing) {
        // Makes room for one sheet; if the journal takes nothing, journalKeep refuses and the rest
        // stay unadded.
        if (waiting.size() >= kJournalQueueLimit) writeWhileTaken(kJournalQueueLimit - 1);
        if (!journalKeep(l->sheet, l->arrived)) break;
        ++added;
    }
    writeWhileTaken(0);
    return added;
}

void journalAskRecovery() {
    recoveryAsked = true;
}

bool journalRecoveryDue() {
    return recoveryAsked || journalLosses() != lossesRecovered;
}

void journalRecoveryDone() {
    recoveryAsked = false;
    lossesRecovered = journalLosses();
}

void journalDropWaiting() {
    waiting.clear();
    pauseUntil = -1;
    recoveryAsked = false;
    lossesRecovered = journalLosses();
}

bool journalMarked() {
    // The last test keeps the mark on even after journalRecoveryDone has caught up with the
    // losses.
    return journalFailed() || !waiting.empty() || journalRecoveryDue() || journalLosses() > 0;
}
