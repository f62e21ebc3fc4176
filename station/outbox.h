// The control's outbox: every sheet the operator confirmed, with the exact
// lines handed to the driver, until race direction has acknowledged it. Kept
// in an SQLite database ("outbox.db" in the station's folder, WAL mode, every
// commit synced) so that a sheet confirmed before a crash or a power cut goes
// out again after the restart. The records in memory are the truth for the
// run: when the file cannot be opened or written they go on working, and
// `failed` says that the run's sheets are not all kept on disk.
//
// Tables (texts are BLOBs holding the code page 437 bytes exactly as sent):
//   sheet(id, number, stage, role, firstSent, lastSent, attempts, acknowledged)
//     times as "mm-dd-yyyy hh:mm:ss"; acknowledged NULL while waiting
//   line(sheet -> sheet.id, position 1-3, text)   each line with its CR
//
// One outbox per program, held here; not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "console/text.h"

// The outbox's file in the station's folder.
inline constexpr const char* kOutboxFile = "outbox.db";

// The application id stamped on the outbox, so that another SQLite file of
// that name is never taken for one.
inline constexpr int32_t kOutboxApplicationId = 0x43524F31;  // "CRO1"

// One sheet of the outbox.
struct OutboxSheet {
    int64_t id = 0;  // its row in the file; 0 when it is not there
    int16_t number = 0;
    int16_t stage = 0;
    int16_t role = 0;         // 1 start control, 2 finish control
    std::vector<Text> lines;  // as handed to the driver, each with its CR
    Text firstSent;           // "mm-dd-yyyy hh:mm:ss"
    int16_t attempts = 0;     // times handed to the driver
    Text acknowledged;        // when race direction confirmed it; empty: waiting
    int64_t nextDue = 0;      // monotonic ms of its next resend as any waiting sheet
    int64_t lastSentMs = 0;   // monotonic ms of its last handing over in this run
};

// One handing over of a sheet to the driver, not yet answered: the sheet (its
// index in `sheets`) and the driver's connection() just after its last line.
struct OutboxTransmission {
    size_t sheet = 0;
    uint16_t connection = 0;
};

struct Outbox {
    std::vector<OutboxSheet> sheets;  // in the order they were confirmed
    bool open = false;                // the file is open
    bool failed = false;              // the file could not be opened or written in this run
    // Every transmission no acknowledgement has answered yet, oldest first;
    // in memory only: after a restart every connection is a new one.
    std::vector<OutboxTransmission> transmissions;
};

extern Outbox outbox;

// Opens (creating when missing) the outbox at path and loads its sheets; a
// waiting sheet is due at once (nextDue 0). Returns true on success; on
// failure the outbox is closed and `failed` is true. A file of ours that is
// damaged (or empty: a new outbox is never a file of no bytes) is left as it
// is; the sheets it still gives are kept in memory for the run (id 0), so
// that they are numbered after and still sent. An open outbox is closed first.
bool outboxOpen(const char* path);

// Closes the file and forgets every sheet; `failed` becomes false.
void outboxClose();

// The number to offer for the next sheet of this stage and role: one after
// the number of the last sheet of theirs the outbox took (32767 is followed by
// -32768), or 1 when it holds none; a number a waiting sheet of theirs has is
// passed over.
int16_t outboxNextNumber(int16_t stage, int16_t role);

// Adds a confirmed sheet with its lines, first sent (attempts 1) at the local
// time `sentAt`, due again at nextDue, and writes it to the file in one synced
// transaction before returning. Returns its index in `sheets`. When the file
// is not open or the write fails, `failed` becomes true and the sheet is kept
// in memory only.
size_t outboxAdd(int16_t number, int16_t stage, int16_t role, const std::vector<Text>& lines,
                 const Text& sentAt, int64_t nextDue);

// The sheet at index was handed to the driver again at `sentAt`: attempts go
// up by one, nextDue is set, the file is updated.
void outboxResent(size_t index, const Text& sentAt, int64_t nextDue);

// The sheet at index was handed to the driver whole on `connection`
// (driverConnection() after its last line).
void outboxTransmitted(size_t index, uint16_t connection);

// Race direction's acknowledgement of the number text `numberField` (as
// numberText writes it) came with the driver's boundaries() equal to
// `connection`, at `when`. The link delivers in order and race direction
// answers in the order it receives, so it answers one of the transmissions of
// that number made on that connection and not yet answered; transmissions on
// connections that have ended are answered by nothing and forgotten. The
// oldest one counts as answered; when every one of them is of the same sheet,
// that sheet is marked acknowledged (a sheet waiting). When they are of two
// sheets (another stage's sheet of the same number) the answer confirms
// neither: both go out again and a later answer tells. The same holds when
// another sheet of that number went out on a connection that ended since the
// last answer of that number: the node may hand its answer over on the next
// connection.
// Returns true when a sheet was marked.
bool outboxAcknowledge(const Text& numberField, uint16_t connection, const Text& when);

// True when an older waiting sheet with the same number as the sheet at index
// has a transmission on `connection` not yet answered: sending this one now
// would make the next answer of that number tell neither, so it waits.
bool outboxNumberBusy(size_t index, uint16_t connection);

// Indexes of the sheets still waiting for acknowledgement, oldest first.
std::vector<size_t> outboxWaiting();

// The waiting sheets, oldest first, that have lines to send and no
// transmission on `connection` still to be answered: what did not reach race
// direction on it.
std::vector<size_t> outboxUnanswered(uint16_t connection);

// The pause after a sheet's attempts-th sending before it goes out again by
// itself: 10 s after the first, doubling with each attempt, at most a minute,
// so that a sheet reaches race direction within a minute of its return. It is
// the pause of the oldest waiting sheet; the others keep to quietPause, and
// go at once when race direction answers the oldest, so that an outage costs
// the channel about one sheet a minute however many wait.
int64_t resendPause(int16_t attempts);

// The same doubling, at most 10 minutes.
int64_t quietPause(int16_t attempts);

// "mm-dd-yyyy hh:mm:ss" of the local time now.
Text outboxTimeNow();
