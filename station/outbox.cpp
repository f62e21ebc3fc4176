// The outbox on SQLite: opening, loading, and one synced transaction per
// change. Every text reaches SQLite as a bound BLOB parameter, never as part
// of a statement.
#include "station/outbox.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include "console/clock.h"
#include "link/formats.h"

// Keeps the confirmed sheets as records in `outbox.sheets` and, while the file is open, as rows in
// SQLite. outboxOpen comes first and loads the rows into memory; from then on questions such as
// outboxWaiting are answered from memory alone. Changes go to the file through inTransaction,
// whose failure sets `failed` but leaves the records in memory as they are. A record's id ties it
// to its row, and a record with id 0 is no longer written to the file.
Outbox outbox;

namespace {

constexpr int kBusyMilliseconds = 250;
constexpr int64_t kFirstPauseMs = 10000;
constexpr int64_t kLongestPauseMs = 60000;
constexpr int64_t kLongestQuietPauseMs = 600000;
// Transmissions kept unanswered on one connection at most (a control cut off
// from race direction for days): the oldest go first.
constexpr size_t kTransmissionLimit = 65536;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS sheet("
    " id INTEGER PRIMARY KEY,"
    " number INTEGER NOT NULL,"
    " stage INTEGER NOT NULL,"
    " role INTEGER NOT NULL,"
    " firstSent BLOB NOT NULL,"
    " lastSent BLOB NOT NULL,"
    " attempts INTEGER NOT NULL,"
    " acknowledged BLOB);"
    "CREATE TABLE IF NOT EXISTS line("
    " sheet INTEGER NOT NULL REFERENCES sheet(id),"
    " position INTEGER NOT NULL,"
    " text BLOB NOT NULL,"
    " PRIMARY KEY(sheet, position)) WITHOUT ROWID;";

// Null while no file is open; the helpers below all work on this one connection.
sqlite3* db = nullptr;

bool execute(const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A prepared statement that finalizes itself.
struct Statement {
    sqlite3_stmt* s = nullptr;
    // When preparing fails, s stays null. Callers test it before use, and finalizing null does
    // nothing.
    explicit Statement(const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
};

// First column of the first row, or -1 when the statement fails or gives no row. stampOrCheck
// treats -1 as neither its own id nor a new file.
int64_t pragmaNumber(const char* sql) {
    Statement q(sql);
    if (q.s && sqlite3_step(q.s) == SQLITE_ROW) return sqlite3_column_int64(q.s, 0);
    return -1;
}

bool walMode() {
    Statement q("PRAGMA journal_mode=WAL");
    if (!q.s || sqlite3_step(q.s) != SQLITE_ROW) return false;
    const unsigned char* mode = sqlite3_column_text(q.s, 0);
    return mode && std::string(reinterpret_cast<const char*>(mode)) == "wal";
}

// A new database gets the outbox's stamp; another application's database is
// left alone.
bool stampOrCheck() {
    int64_t id = pragmaNumber("PRAGMA application_id");
    if (id == kOutboxApplicationId) return true;
    // Only a file with application id 0 and an empty schema counts as new. Id 0 with tables in it,
    // a foreign id or a failed query are all refused before anything is written.
    if (id != 0 || pragmaNumber("SELECT count(*) FROM sqlite_schema") != 0) return false;
    // The constant is formatted here; no outside text reaches the statement.
    std::string stamp = "PRAGMA application_id=" + std::to_string(kOutboxApplicationId);
    return execute(stamp.c_str()) && execute("PRAGMA user_version=1");
}

bool bindText(sqlite3_stmt* s, int index, const Text& t) {
    static const char kEmpty = 0;
    // Binding a null pointer would store NULL, which the NOT NULL columns reject. The static byte
    // gives an empty text a real address with length 0. SQLITE_TRANSIENT makes SQLite copy the
    // bytes, so t need not outlive the call.
    const char* bytes = t.empty() ? &kEmpty : t.data();
    return sqlite3_bind_blob(s, index, bytes, static_cast<int>(t.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

Text columnText(sqlite3_stmt* s, int column) {
    const void* bytes = sqlite3_column_blob(s, column);
    int size = sqlite3_column_bytes(s, column);
    // SQLite returns a null pointer for a zero-length BLOB as well as for NULL, so both come back
    // as an empty text.
    if (!bytes || size <= 0) return Text{};
    return Text(static_cast<const char*>(bytes), static_cast<size_t>(size));
}

// Loads every sheet with its lines. In a damaged file, the sheets read before
// the damage stay loaded, and a sheet whose lines cannot be read is loaded
// without them (it still counts for numbering; there is nothing to resend).
bool loadSheets() {
    Statement sheets(
        "SELECT id, number, stage, role, firstSent, attempts, acknowledged FROM sheet ORDER BY id");
    Statement lines("SELECT text FROM line WHERE sheet = ?1 ORDER BY position");
    if (!sheets.s) return false;
    int rc;
    bool whole = lines.s != nullptr;
    while ((rc = sqlite3_step(sheets.s)) == SQLITE_ROW) {
        OutboxSheet o;
        o.id = sqlite3_column_int64(sheets.s, 0);
        o.number = static_cast<int16_t>(sqlite3_column_int(sheets.s, 1));
        o.stage = static_cast<int16_t>(sqlite3_column_int(sheets.s, 2));
        o.role = static_cast<int16_t>(sqlite3_column_int(sheets.s, 3));
        o.firstSent = columnText(sheets.s, 4);
        o.attempts = static_cast<int16_t>(sqlite3_column_int(sheets.s, 5));
        if (sqlite3_column_type(sheets.s, 6) != SQLITE_NULL) {
            o.acknowledged = columnText(sheets.s, 6);
            if (o.acknowledged.empty()) o.acknowledged = "?";
        }
        if (lines.s) {
            sqlite3_reset(lines.s);
            sqlite3_bind_int64(lines.s, 1, o.id);
            int lrc;
            while ((lrc = sqlite3_step(lines.s)) == SQLITE_ROW)
                o.lines.push_back(columnText(lines.s, 0));
            if (lrc != SQLITE_DONE) {
                o.lines.clear();
                whole = false;
            }
        }
        outbox.sheets.push_back(o);
    }
    return rc == SQLITE_DONE && whole;
}

// Tells whether the file at path is there with no bytes: SQLite would take it
// for a new database, but a new outbox always has its header and tables.
bool emptyFile(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

bool openDatabase(const char* path, bool& ours) {
    ours = false;
    if (emptyFile(path)) return false;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        return false;
    }
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    if (!execute("BEGIN IMMEDIATE")) return false;
    ours = stampOrCheck();
    bool ready = ours && execute(kSchema);
    if (!execute(ready ? "COMMIT" : "ROLLBACK") || !ready) return false;
    // FULL: every commit is synced, so a sheet is on the disk before its first
    // line leaves; one sync per sheet the operator confirms.
    return walMode() && execute("PRAGMA synchronous=FULL") && loadSheets();
}

// Leaves the records alone, because inTransaction may call it in the middle of a run that goes on
// from memory.
void closeDatabase() {
    if (db) sqlite3_close(db);
    db = nullptr;
    outbox.open = false;
}

// Runs body inside one transaction; a failure takes it back and marks the
// outbox failed. The file stays open, so a later change (once the disk has
// room again) is kept; when not even the roll-back works, it is closed.
template <typename Body>
bool inTransaction(Body body) {
    if (!outbox.open) {
        outbox.failed = true;
        return false;
    }
    bool ok = execute("BEGIN IMMEDIATE");
    if (ok) {
        ok = body();
        if (ok) ok = execute("COMMIT");
        // Some errors, such as a full disk, can make SQLite roll back by itself; ROLLBACK then
        // fails although nothing is open. Only when autocommit is still off is a transaction
        // stuck, and the file is closed.
        if (!ok && !execute("ROLLBACK") && sqlite3_get_autocommit(db) == 0) closeDatabase();
    }
    if (!ok) outbox.failed = true;
    return ok;
}

// Inserts the sheet row first, because its new rowid is the key of the line rows. Runs inside
// inTransaction, so a failure at the second line takes back the sheet and the first line too. ?4
// serves as both firstSent and lastSent.
bool writeSheet(OutboxSheet& o) {
    Statement sheet(
        "INSERT INTO sheet(number, stage, role, firstSent, lastSent, attempts)"
        " VALUES(?1, ?2, ?3, ?4, ?4, ?5)");
    Statement line("INSERT INTO line(sheet, position, text) VALUES(?1, ?2, ?3)");
    if (!sheet.s || !line.s) return false;
    sqlite3_bind_int(sheet.s, 1, o.number);
    sqlite3_bind_int(sheet.s, 2, o.stage);
    sqlite3_bind_int(sheet.s, 3, o.role);
    sqlite3_bind_int(sheet.s, 5, o.attempts);
    if (!bindText(sheet.s, 4, o.firstSent) || sqlite3_step(sheet.s) != SQLITE_DONE) return false;
    const int64_t id = sqlite3_last_insert_rowid(db);
    for (size_t i = 0; i < o.lines.size(); ++i) {
        sqlite3_reset(line.s);
        sqlite3_bind_int64(line.s, 1, id);
        // Positions count from 1, and loadSheets sorts by them to restore the sending order.
        sqlite3_bind_int(line.s, 2, static_cast<int>(i + 1));
        if (!bindText(line.s, 3, o.lines[i]) || sqlite3_step(line.s) != SQLITE_DONE) return false;
    }
    o.id = id;
    return true;
}

}  // namespace

bool outboxOpen(const char* path) {
    outboxClose();
    bool ours = false;
    outbox.open = openDatabase(path, ours);
    if (!outbox.open) {
        closeDatabase();
        // What a damaged file of ours still gave stays for the run, in memory.
        if (!ours) outbox.sheets.clear();
        for (OutboxSheet& o : outbox.sheets) o.id = 0;
        outbox.failed = true;
    }
    return outbox.open;
}

void outboxClose() {
    closeDatabase();
    outbox.sheets.clear();
    outbox.transmissions.clear();
    outbox.failed = false;
}

int16_t outboxNextNumber(int16_t stage, int16_t role) {
    bool any = false;
    int16_t last = 0;
    for (const OutboxSheet& o : outbox.sheets) {
        if (o.stage != stage || o.role != role) continue;
        last = o.number;
        any = true;
    }
    int16_t next = any ? wrapAdd(last, 1) : 1;
    const auto waits = [&](int16_t n) {
        for (const OutboxSheet& o : outbox.sheets) {
            if (o.acknowledged.empty() && o.number == n && o.stage == stage && o.role == role) {
                return true;
            }
        }
        return false;
    };
    for (int tries = 0; tries < 65536 && waits(next); ++tries) next = wrapAdd(next, 1);
    return next;
}

size_t outboxAdd(int16_t number, int16_t stage, int16_t role, const std::vector<Text>& lines,
                 const Text& sentAt, int64_t nextDue) {
    OutboxSheet o;
    o.number = number;
    o.stage = stage;
    o.role = role;
    o.lines = lines;
    o.firstSent = sentAt;
    o.attempts = 1;
    o.nextDue = nextDue;
    inTransaction([&] { return writeSheet(o); });
    // Pushed whether or not the write succeeded, and after it, so that the stored copy carries the
    // id set by writeSheet.
    outbox.sheets.push_back(o);
    return outbox.sheets.size() - 1;
}

void outboxResent(size_t index, const Text& sentAt, int64_t nextDue) {
    OutboxSheet& o = outbox.sheets[index];
    if (o.attempts < INT16_MAX) ++o.attempts;
    o.nextDue = nextDue;
    if (o.id == 0 || !outbox.open) return;
    inTransaction([&] {
        Statement u("UPDATE sheet SET attempts = ?2, lastSent = ?3 WHERE id = ?1");
        if (!u.s) return false;
        sqlite3_bind_int64(u.s, 1, o.id);
        sqlite3_bind_int(u.s, 2, o.attempts);
        return bindText(u.s, 3, sentAt) && sqlite3_step(u.s) == SQLITE_DONE;
    });
}

void outboxTransmitted(size_t index, uint16_t connection) {
    std::vector<OutboxTransmission>& sent = outbox.transmissions;
    if (sent.size() >= kTransmissionLimit) sent.erase(sent.begin());
    sent.push_back(OutboxTransmission{index, connection});
}

bool outboxAcknowledge(const Text& numberField, uint16_t connection, const Text& when) {
    std::vector<OutboxTransmission>& sent = outbox.transmissions;
    // A connection that has ended answers nothing any more. One the reader
    // has not reached yet (its text still waits in the driver) is kept. But
    // race direction reaches the control through the node, so an answer to
    // a sheet sent just before the link dropped can come back on the next
    // connection: the sheets of this number on ended connections are noted
    // (the answer may be theirs) and forgotten now; those of other numbers
    // wait for an answer of their own number.
    std::vector<size_t> ended;
    std::erase_if(sent, [&](const OutboxTransmission& t) {
        if (static_cast<int16_t>(t.connection - connection) >= 0) return false;
        if (numberText(outbox.sheets[t.sheet].number) != numberField) return false;
        ended.push_back(t.sheet);
        return true;
    });
    size_t oldest = sent.size();
    bool oneSheet = true;
    for (size_t k = 0; k < sent.size(); ++k) {
        const OutboxTransmission& t = sent[k];
        if (t.connection != connection ||
            numberText(outbox.sheets[t.sheet].number) != numberField) {
            continue;
        }
        if (oldest == sent.size()) {
            oldest = k;
        } else if (t.sheet != sent[oldest].sheet) {
            oneSheet = false;
        }
    }
    if (oldest == sent.size()) return false;
    const size_t index = sent[oldest].sheet;
    for (size_t other : ended) oneSheet = oneSheet && other == index;
    // It, and every transmission on that connection before it, is done with.
    size_t kept = 0;
    for (size_t k = 0; k < sent.size(); ++k) {
        if (k <= oldest && sent[k].connection == connection) continue;
        sent[kept++] = sent[k];
    }
    sent.resize(kept);
    OutboxSheet& o = outbox.sheets[index];
    if (!oneSheet || !o.acknowledged.empty()) return false;
    o.acknowledged = when.empty() ? Text("?") : when;
    if (o.id != 0 && outbox.open) {
        inTransaction([&] {
            Statement u("UPDATE sheet SET acknowledged = ?2 WHERE id = ?1");
            if (!u.s) return false;
            sqlite3_bind_int64(u.s, 1, o.id);
            return bindText(u.s, 2, o.acknowledged) && sqlite3_step(u.s) == SQLITE_DONE;
        });
    }
    return true;
}

std::vector<size_t> outboxUnanswered(uint16_t connection) {
    std::vector<size_t> unanswered;
    for (size_t i : outboxWaiting()) {
        if (outbox.sheets[i].lines.empty()) continue;
        bool pending = false;
        for (const OutboxTransmission& t : outbox.transmissions) {
            pending = pending || (t.sheet == i && t.connection == connection);
        }
        if (!pending) unanswered.push_back(i);
    }
    return unanswered;
}

bool outboxNumberBusy(size_t index, uint16_t connection) {
    const int16_t number = outbox.sheets[index].number;
    for (const OutboxTransmission& t : outbox.transmissions) {
        const OutboxSheet& o = outbox.sheets[t.sheet];
        if (t.sheet < index && t.connection == connection && o.number == number &&
            o.acknowledged.empty()) {
            return true;
        }
    }
    return false;
}

std::vector<size_t> outboxWaiting() {
    std::vector<size_t> waiting;
    for (size_t i = 0; i < outbox.sheets.size(); ++i) {
        if (outbox.sheets[i].acknowledged.empty()) waiting.push_back(i);
    }
    return waiting;
}

namespace {
int64_t doubling(int16_t attempts, int64_t longest) {
    int64_t pause = kFirstPauseMs;
    for (int16_t a = 1; a < attempts && pause < longest; ++a) pause *= 2;
    return pause < longest ? pause : longest;
}
}  // namespace

int64_t resendPause(int16_t attempts) {
    return doubling(attempts, kLongestPauseMs);
}

int64_t quietPause(int16_t attempts) {
    return doubling(attempts, kLongestQuietPauseMs);
}

Text outboxTimeNow() {
    return dateText() + " " + timeText();
}
