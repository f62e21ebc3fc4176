// Sheets on their way into the results journal (journal.h). Race direction
// never waits for the journal: each decoded sheet joins this queue, and the
// queue is written at the end of every pass, after "LOG" is synced, in one
// transaction. A journal that cannot take the sheets (another program holds
// its lock, a disk error, a file that cannot be opened) costs the pass one
// try of at most a few milliseconds; the sheets stay in the queue in order of
// arrival and are tried again after a short pause, and the journal's mark on
// the title row stays while any of them waits. What the queue loses at the
// program's end or a crash is in "LOG": crbase adds it at its next start
// (journalRecover), before it receives anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/record_types.h"
#include "server/log_blocks.h"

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

// Makes the journal whole from the log's sheets (sheetsInLog): every sheet
// the log holds more often than the journal and the queue together
// (journalCount) is added, its later occurrences, in the log's order,
// through the queue, which is then written as far as the journal takes it.
// Returns how many were added; -1 (nothing added) when the journal could not
// be read.
int64_t journalRecover(const std::vector<LoggedSheet>& logged);

// A recovery is due: asked for (the start of a run) or the journal's file
// was deleted or replaced since the last one (journalLosses). Cleared by
// journalRecoveryDone.
void journalAskRecovery();
bool journalRecoveryDue();
void journalRecoveryDone();

// Empties the queue (start of a run, tests).
void journalDropWaiting();

// True while the journal fails, a sheet waits for it or a recovery is due,
// and for the rest of the run once its file was deleted or replaced: the
// title row's mark.
bool journalMarked();
