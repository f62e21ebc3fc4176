// Reading the whole journal in parts side by side: the ids of the sheets a
// reading sees split into ranges, each range read on a connection and a
// thread of its own, so that a face over every sheet costs the time of its
// share of the journal rather than of the journal.
//
// Every part reads within a read transaction of its own that begins after
// the reading's, and only the sheets up to the last one the reading sees:
// each sheet comes with its lines from one transaction, and no part sees a
// sheet the reading does not. What a part reads of an earlier sheet may be
// a little newer (a copy that came again in between counts on it), the way
// the next reading would show it anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct sqlite3;

// A range of sheet ids, both ends included.
struct SheetIds {
    int64_t first = 0;
    int64_t last = -1;
};

// What a part reads: on `db`, within its read transaction, the sheets whose
// ids are in `ids` and their lines, into whatever the caller keeps for part
// number `part` (parts in order of ids). A part that failed on its own
// connection is read again on the reading's: the reader starts its part
// afresh. False when SQLite fails.
using PartReader = std::function<bool(sqlite3* db, size_t part, SheetIds ids)>;

// A part is worth a thread of its own from this many sheets on.
constexpr int64_t kLeastSheetsPerPart = 4096;

// The most parts a reading is split into: the machine's cores, at most 8.
unsigned readingParts();

// Within a reader on the journal at `path` (journal_read.h's readJournalThen,
// `db` its connection): the sheets split into at most `parts` ranges of at
// least `leastPerPart` ids each, read side by side by `read`. Gives the number
// of parts read (at least 1), or 0 when SQLite fails on the reading's own
// connection.
size_t readInParts(const std::string& path, sqlite3* db, unsigned parts, int64_t leastPerPart,
                   const PartReader& read);

// Runs task(0) to task(count - 1), each once, on up to `threads` threads side
// by side, this one among them (on this one alone when no other thread can
// be had).
void runSideBySide(size_t count, size_t threads, const std::function<void(size_t)>& task);
