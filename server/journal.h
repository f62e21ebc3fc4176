// The results journal: every sheet race direction decodes, kept in an SQLite
// database ("results.db" in race direction's folder) for the board (crboard)
// and the results office. Each sheet is written whole or not at all. Race
// direction hands its sheets over through the queue of journal_queue.h at the
// end of each pass, after the log is synced: every sheet has a savepoint of
// its own in the pass's transaction (a transaction per sheet costs a tenth of
// a millisecond, the largest cost of reception); outside a pass, a
// transaction per sheet. WAL mode, so that readers never hold the server up.
//
// Tables (layout 2, PRAGMA user_version 2). Received texts are TEXT in UTF-8,
// each code page 437 byte written as the glyph the screen shows for it; the
// table is one to one, so the bytes as received come back exactly:
//   sheet(id, kind 'P' start / 'A' finish,
//         stage, number: INTEGER where stageText / numberText is a number by
//           the number rule (blanks aside), else NULL,
//         stageText, numberText: the fields as received (" 3"),
//         sender, arrived, lastArrived (Unix seconds), repeats, numberReused)
//   line(sheet -> sheet.id, position 1-5, car, time)
// A journal of layout 1 (the same tables with every text a BLOB of the
// received bytes) is migrated in place when it is opened, in the transaction
// that opens it: all of it or, when that fails, nothing. A journal of a
// layout this program does not know is not opened.
// A line is kept when its car or its time is not empty; start sheets carry
// no times. A sheet that comes again with the same sender, kind, stage, sheet
// number and the same lines (a control resending after a lost
// acknowledgement) is kept once: its `repeats` count goes up and
// `lastArrived` moves. Same sender, kind, stage and number with different
// lines (a control restarted, whose numbering began again at 1, or a number
// typed twice) is a sheet of its own, kept in full, with `numberReused` 1.
//
// One journal per program, held here; not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "console/clock.h"
#include "link/record_types.h"

// The journal's file in race direction's folder.
inline constexpr const char* kJournalFile = "results.db";

// The application id the journal stamps on its database, so that readers can
// tell a journal from any other SQLite file.
inline constexpr int32_t kJournalApplicationId = 0x43524A31;  // "CRJ1"

// Opens (creating when missing) the journal at path, in WAL mode, with its
// tables. Returns true on success. On failure the journal stays closed,
// journalFailed() is true, and journalSheet tries to open path again.
// An open journal is closed first.
bool journalOpen(const char* path);

// Records one decoded sheet that arrived at `arrived` (Unix seconds), in one
// transaction: either the whole sheet (or its repeat count) or nothing. Before
// a transaction begins, a journal file deleted or replaced under the program
// is noticed and the path opened again. Another program holding the lock
// makes it fail after a few milliseconds.
// Returns true when recorded; false when the journal is not open and cannot
// be opened again, or the write failed (rolled back). Sets journalFailed().
bool journalSheet(const ReceivedSheet& sheet, int64_t arrived);

// How many times the journal holds this sheet: 1 + its repeats when a sheet
// with the same sender, kind, stage, number and lines is kept, else 0; -1
// when the journal is not open or the query fails.
int64_t journalCount(const ReceivedSheet& sheet);

// The write-ahead file's pages after which a checkpoint is due: when the
// loop is idle, and in a loop that is never idle (a flood).
inline constexpr int kCheckpointPages = 1000;
inline constexpr int kBusyCheckpointPages = 16000;

// Moves what the write-ahead file holds into the database file when it holds
// at least `pages` pages (0: whatever it holds). SQLite's own checkpoint,
// which runs inside a commit and syncs the database file there, is turned
// off: the program calls this where nothing waits for it (crbase when its
// loop is idle, crrebuild between batches). Not inside a pass.
void journalCheckpoint(int pages = 0);

// What became of the journal's file under the program in this run: deleted,
// or another file put in its place (the last time), noticed before a write.
// The journal then goes on in the file the path names (a new one when it was
// deleted), which lacks the sheets written before.
enum class JournalLoss { none, deleted, replaced };
JournalLoss journalLoss();

// How many times that happened in this run.
unsigned journalLosses();

// From here to journalEndPass, journalSheet records into one transaction (a
// savepoint per sheet); readers see those sheets once journalEndPass commits.
void journalBeginPass();

// Commits what the pass recorded. Returns false (journalFailed() true, the
// pass's sheets taken back) when the commit failed; true when it succeeded or
// nothing was recorded.
bool journalEndPass();

// True while a journal is open (it may still fail to take a write).
bool journalIsOpen();

// True when the last journalOpen, journalSheet or journalEndPass failed.
bool journalFailed();

// What the last failure was, with SQLite's own message ("cannot open: ...").
std::string journalError();

// Commits what a pass left, then closes the journal (nothing happens when it
// is not open); journalFailed() becomes false, journalLoss() none.
void journalClose();
