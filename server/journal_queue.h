// Sheets on their way into the results journal (journal.h). Race direction
// never waits for the journal: each decoded sheet joins this queue, and the
// queue is written at the end of every pass, after "LOG" is synced, in one
// transaction. A journal that cannot take the sheets (another program holds
// its lock, a disk error, a file that cannot be opened) costs the pass one
// try of at most a few milliseconds; the sheets stay in the queue in order of
// arrival and are tried again after a short pause, and the journal's mark on
// the title row stays while any of them waits. What the queue loses at a crash
// is in "LOG", from which crrebuild makes the journal whole again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/record_types.h"

// The most sheets that wait; beyond it a sheet is not taken.
inline constexpr size_t kJournalQueueLimit = 100000;

// The pause after a try that failed, before the next one.
inline constexpr int kJournalRetryMs = 250;

// The most sheets one try writes, so that a long queue costs each pass little.
inline constexpr size_t kJournalBatch = 256;

// Puts a sheet that arrived at `arrived` (Unix seconds) at the end of the
// queue. False (nothing kept) when the queue is full.
bool journalKeep(const ReceivedSheet& sheet, int64_t arrived);

// Unless a pause after a failed try is still running, writes the sheets at
// the front of the queue (at most kJournalBatch) in one transaction and takes
// those committed out of it. Returns true when no sheet waits afterwards.
bool journalWriteWaiting();

// As journalWriteWaiting, without regard to the pause (the program's end).
bool journalWriteWaitingNow();

// Sheets waiting in the queue.
size_t journalWaiting();

// Monotonic milliseconds at which the queue wants its next try; -1 when no
// sheet waits.
int64_t journalRetryAt();

// Empties the queue (start of a run, tests).
void journalDropWaiting();

// True while the journal fails or a sheet waits for it: the title row's mark.
bool journalMarked();
