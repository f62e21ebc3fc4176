// The results journal on SQLite: opening and schema, and one transaction per
// decoded sheet. Every received text reaches SQLite as a bound BLOB parameter,
// never as part of a statement.
#include "server/journal.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

// Another program holding the journal's lock costs a pass no more than this:
// the sheets wait in the queue (journal_queue.h) instead of the loop.
constexpr int kBusyMilliseconds = 2;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS sheet("
    " id INTEGER PRIMARY KEY,"
    " kind TEXT NOT NULL CHECK(kind IN ('P','A')),"
    " stage BLOB NOT NULL,"
    " number BLOB NOT NULL,"
    " sender BLOB NOT NULL,"
    " arrived INTEGER NOT NULL,"
    " lastArrived INTEGER NOT NULL,"
    " repeats INTEGER NOT NULL DEFAULT 0,"
    " numberReused INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS sheetByKey ON sheet(stage, kind, sender, number);"
    "CREATE TABLE IF NOT EXISTS line("
    " sheet INTEGER NOT NULL REFERENCES sheet(id),"
    " position INTEGER NOT NULL,"
    " car BLOB NOT NULL,"
    " time BLOB NOT NULL,"
    " PRIMARY KEY(sheet, position)) WITHOUT ROWID;";

enum Statement {
    kFind,
    kLinesOf,
    kRepeat,
    kInsertSheet,
    kInsertLine,
    kBegin,
    kCommit,
    kRollback,
    kSavepoint,
    kRelease,
    kRollbackToSavepoint,
    kStatements
};

const char* const kStatementText[kStatements] = {
    "SELECT id FROM sheet WHERE stage = ?1 AND kind = ?2 AND sender = ?3 AND number = ?4"
    " ORDER BY id",
    "SELECT position, car, time FROM line WHERE sheet = ?1 ORDER BY position",
    "UPDATE sheet SET repeats = repeats + 1, lastArrived = ?2 WHERE id = ?1",
    "INSERT INTO sheet(kind, stage, number, sender, arrived, lastArrived, numberReused)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?5, ?6)",
    "INSERT INTO line(sheet, position, car, time) VALUES(?1, ?2, ?3, ?4)",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT sheet",
    "RELEASE sheet",
    "ROLLBACK TO sheet",
};

struct Journal {
    sqlite3* db = nullptr;
    sqlite3_stmt* statements[kStatements] = {};
    std::string path;  // what journalSheet opens again after a failed open
    bool failed = false;
    bool inPass = false;       // between journalBeginPass and journalEndPass
    bool passWriting = false;  // the pass's transaction is open
    dev_t device = 0;          // the file the journal has open, to notice
    ino_t inode = 0;           // another one put in its place
    std::string error;         // what the last failure was
};

Journal journal;

struct LineRecord {
    int position;
    Text car;
    Text time;
    bool operator==(const LineRecord&) const = default;
};

// What SQLite says of the last failure on the open journal.
void noteError(const char* context) {
    journal.error = context;
    if (journal.db) journal.error += std::string(": ") + sqlite3_errmsg(journal.db);
}

void closeDatabase() {
    for (sqlite3_stmt*& s : journal.statements) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    if (journal.db) sqlite3_close(journal.db);
    journal.db = nullptr;
}

bool execute(const char* sql) {
    return sqlite3_exec(journal.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The integer a one-row PRAGMA answers, or -1.
int64_t pragmaNumber(const char* sql) {
    sqlite3_stmt* s = nullptr;
    int64_t value = -1;
    if (sqlite3_prepare_v2(journal.db, sql, -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        value = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
    return value;
}

bool walMode() {
    sqlite3_stmt* s = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(journal.db, "PRAGMA journal_mode=WAL", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        const unsigned char* mode = sqlite3_column_text(s, 0);
        wal = mode && std::string(reinterpret_cast<const char*>(mode)) == "wal";
    }
    sqlite3_finalize(s);
    return wal;
}

// A new database gets the journal's stamp; another application's database is
// left alone.
bool stampOrCheck() {
    int64_t id = pragmaNumber("PRAGMA application_id");
    if (id == kJournalApplicationId) return true;
    if (id != 0) return false;
    int64_t objects = pragmaNumber("SELECT count(*) FROM sqlite_schema");
    if (objects != 0) return false;
    // The constant is formatted here; no outside text reaches the statement.
    std::string stamp = "PRAGMA application_id=" + std::to_string(kJournalApplicationId);
    return execute(stamp.c_str()) && execute("PRAGMA user_version=1");
}

bool openDatabase(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &journal.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_busy_timeout(journal.db, kBusyMilliseconds);
    if (!execute("BEGIN IMMEDIATE")) return false;
    bool ready = stampOrCheck() && execute(kSchema);
    if (!execute(ready ? "COMMIT" : "ROLLBACK") || !ready) return false;
    // In WAL mode NORMAL syncs at checkpoints, not at every sheet: a power cut
    // may take back the last sheets of the journal but never corrupts it, and
    // "LOG", synced at the end of every poll, keeps the record. FULL would cost
    // a disk sync per sheet in the middle of reception.
    if (!walMode() || !execute("PRAGMA synchronous=NORMAL")) return false;
    for (int i = 0; i < kStatements; ++i) {
        if (sqlite3_prepare_v2(journal.db, kStatementText[i], -1, &journal.statements[i],
                               nullptr) != SQLITE_OK) {
            return false;
        }
    }
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return false;
    journal.device = file.st_dev;
    journal.inode = file.st_ino;
    return true;
}

// A journal deleted, or replaced by another file (a rebuilt one), while it is
// open would take the sheets into a file nobody reads: the path is looked at
// before every transaction and the journal opened again when it names another
// file. The write-ahead file keeps its name beside whatever file the path now
// names, so before letting go the old journal moves all of it into its own
// file and empties it, and keeps it on closing, so that nothing of the old
// journal is ever read as part of the new one. False while that cannot be
// done (a reader in the middle of a read): the journal is not written then.
bool reopenWhenReplaced() {
    if (!journal.db || journal.path.empty()) return true;
    struct stat file {};
    if (::stat(journal.path.c_str(), &file) == 0 && file.st_dev == journal.device &&
        file.st_ino == journal.inode) {
        return true;
    }
    if (sqlite3_wal_checkpoint_v2(journal.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                  nullptr) != SQLITE_OK) {
        noteError("cannot let go of the replaced journal");
        return false;
    }
    int keep = 1;
    sqlite3_file_control(journal.db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    const std::string path = journal.path;
    return journalOpen(path.c_str());
}

sqlite3_stmt* statement(Statement which) {
    sqlite3_stmt* s = journal.statements[which];
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return s;
}

// Binds a text as a BLOB; an empty text is an empty BLOB, never NULL.
bool bindText(sqlite3_stmt* s, int index, const Text& t) {
    static const char kEmpty = 0;
    const char* bytes = t.empty() ? &kEmpty : t.data();
    return sqlite3_bind_blob(s, index, bytes, static_cast<int>(t.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

Text columnText(sqlite3_stmt* s, int column) {
    const void* bytes = sqlite3_column_blob(s, column);
    int size = sqlite3_column_bytes(s, column);
    if (!bytes || size <= 0) return Text{};
    return Text(static_cast<const char*>(bytes), static_cast<size_t>(size));
}

bool runOnce(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE;
}

// The lines a sheet is kept with: non-empty car or time; no times on a start.
std::vector<LineRecord> linesOf(const ReceivedSheet& sheet) {
    std::vector<LineRecord> lines;
    for (int i = 0; i < kSheetLines; ++i) {
        Text time = sheet.kind == SheetKind::finish ? sheet.times[i] : Text{};
        if (sheet.carNumbers[i].empty() && time.empty()) continue;
        lines.push_back(LineRecord{i + 1, sheet.carNumbers[i], time});
    }
    return lines;
}

bool storedLines(int64_t id, std::vector<LineRecord>& lines) {
    sqlite3_stmt* s = statement(kLinesOf);
    sqlite3_bind_int64(s, 1, id);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        lines.push_back(LineRecord{sqlite3_column_int(s, 0), columnText(s, 1), columnText(s, 2)});
    }
    sqlite3_reset(s);
    return rc == SQLITE_DONE;
}

// Earlier sheets with the same key; false when the query fails.
bool sameKey(const ReceivedSheet& sheet, const Text& kind, std::vector<int64_t>& ids) {
    sqlite3_stmt* s = statement(kFind);
    if (!bindText(s, 1, sheet.stage) || !bindText(s, 3, sheet.sender) ||
        !bindText(s, 4, sheet.sheetNumber) ||
        sqlite3_bind_text(s, 2, kind.c_str(), -1, SQLITE_STATIC) != SQLITE_OK) {
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    return rc == SQLITE_DONE;
}

bool insertSheet(const ReceivedSheet& sheet, const Text& kind, int64_t arrived, bool reused,
                 const std::vector<LineRecord>& lines) {
    sqlite3_stmt* s = statement(kInsertSheet);
    if (sqlite3_bind_text(s, 1, kind.c_str(), -1, SQLITE_STATIC) != SQLITE_OK ||
        !bindText(s, 2, sheet.stage) || !bindText(s, 3, sheet.sheetNumber) ||
        !bindText(s, 4, sheet.sender) || sqlite3_bind_int64(s, 5, arrived) != SQLITE_OK ||
        sqlite3_bind_int(s, 6, reused ? 1 : 0) != SQLITE_OK || !runOnce(s)) {
        return false;
    }
    int64_t id = sqlite3_last_insert_rowid(journal.db);
    for (const LineRecord& line : lines) {
        sqlite3_stmt* l = statement(kInsertLine);
        if (sqlite3_bind_int64(l, 1, id) != SQLITE_OK ||
            sqlite3_bind_int(l, 2, line.position) != SQLITE_OK || !bindText(l, 3, line.car) ||
            !bindText(l, 4, line.time) || !runOnce(l)) {
            return false;
        }
    }
    return true;
}

bool recordSheet(const ReceivedSheet& sheet, int64_t arrived) {
    const Text kind = sheet.kind == SheetKind::start ? "P" : "A";
    std::vector<LineRecord> lines = linesOf(sheet);
    std::vector<int64_t> earlier;
    if (!sameKey(sheet, kind, earlier)) return false;
    for (int64_t id : earlier) {
        std::vector<LineRecord> stored;
        if (!storedLines(id, stored)) return false;
        if (stored == lines) {
            sqlite3_stmt* s = statement(kRepeat);
            return sqlite3_bind_int64(s, 1, id) == SQLITE_OK &&
                   sqlite3_bind_int64(s, 2, arrived) == SQLITE_OK && runOnce(s);
        }
    }
    return insertSheet(sheet, kind, arrived, !earlier.empty(), lines);
}

}  // namespace

bool journalOpen(const char* path) {
    closeDatabase();
    journal.path = path;
    journal.failed = !openDatabase(journal.path);
    if (journal.failed) {
        noteError("cannot open");
        closeDatabase();
    }
    return !journal.failed;
}

bool journalSheet(const ReceivedSheet& sheet, int64_t arrived) {
    if ((!journal.passWriting && !reopenWhenReplaced()) ||
        (!journal.db && (journal.path.empty() || !journalOpen(journal.path.c_str())))) {
        journal.failed = true;
        return false;
    }
    bool recorded;
    if (journal.inPass) {
        // Inside a pass: the pass's transaction, and a savepoint that keeps
        // this sheet whole or takes it back alone.
        if (!journal.passWriting) journal.passWriting = runOnce(statement(kBegin));
        recorded = journal.passWriting && runOnce(statement(kSavepoint));
        if (recorded) {
            recorded = recordSheet(sheet, arrived);
            if (!recorded) runOnce(statement(kRollbackToSavepoint));
            runOnce(statement(kRelease));
        }
    } else {
        recorded = runOnce(statement(kBegin));
        if (recorded) {
            recorded = recordSheet(sheet, arrived) && runOnce(statement(kCommit));
            if (!recorded) runOnce(statement(kRollback));
        }
    }
    journal.failed = !recorded;
    if (!recorded) noteError("cannot write");
    return recorded;
}

void journalBeginPass() {
    journal.inPass = true;
}

bool journalEndPass() {
    journal.inPass = false;
    if (!journal.passWriting) return true;
    journal.passWriting = false;
    if (runOnce(statement(kCommit))) return true;
    noteError("cannot commit");
    runOnce(statement(kRollback));
    journal.failed = true;
    return false;
}

bool journalFailed() {
    return journal.failed;
}

std::string journalError() {
    return journal.error;
}

void journalClose() {
    if (journal.db) journalEndPass();
    journal.inPass = false;
    closeDatabase();
    journal.path.clear();
    journal.failed = false;
}
