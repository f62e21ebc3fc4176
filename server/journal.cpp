// The results journal on SQLite: opening and schema, and one transaction per
// decoded sheet. Every received text reaches SQLite as a bound parameter,
// never as part of a statement.
#include "server/journal.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/errortrap.h"
#include "link/config.h"

namespace {

// Another program holding the journal's lock costs a pass no more than this:
// the sheets wait in the queue (journal_queue.h) instead of the loop.
constexpr int kBusyMilliseconds = 2;

// The layout of the journal, user_version 2. Texts are TEXT in UTF-8, each
// code page 437 byte as its glyph (one to one, so the bytes as received come
// back exactly); stage and sheet number are also INTEGER where their text is
// a number.
constexpr int kLayout = 2;
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS sheet("
    " id INTEGER PRIMARY KEY,"
    " kind TEXT NOT NULL CHECK(kind IN ('P','A')),"
    " stage INTEGER,"
    " stageText TEXT NOT NULL,"
    " number INTEGER,"
    " numberText TEXT NOT NULL,"
    " sender TEXT NOT NULL,"
    " arrived INTEGER NOT NULL,"
    " lastArrived INTEGER NOT NULL,"
    " repeats INTEGER NOT NULL DEFAULT 0,"
    " numberReused INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS sheetByKey ON sheet(stageText, kind, sender, numberText);"
    "CREATE INDEX IF NOT EXISTS sheetByStage ON sheet(stage, kind);"
    "CREATE INDEX IF NOT EXISTS sheetOfStage ON sheet(stageText);"
    "CREATE TABLE IF NOT EXISTS line("
    " sheet INTEGER NOT NULL REFERENCES sheet(id),"
    " position INTEGER NOT NULL,"
    " car TEXT NOT NULL,"
    " time TEXT NOT NULL,"
    " PRIMARY KEY(sheet, position)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS lineByCar ON line(car);";

// The earlier layout (user_version 1: every text a BLOB of the bytes as
// received) taken over in place, within the transaction that opens the
// journal: the old tables are renamed, the new ones filled from them through
// the two conversions below, and the old ones dropped.
const char* const kMigrateFrom1 =
    "ALTER TABLE sheet RENAME TO sheetLayout1;"
    "ALTER TABLE line RENAME TO lineLayout1;"
    "DROP INDEX IF EXISTS sheetByKey;";
const char* const kFillFrom1 =
    "INSERT INTO sheet(id, kind, stage, stageText, number, numberText, sender, arrived,"
    " lastArrived, repeats, numberReused)"
    " SELECT id, kind, crNumber(stage), crText(stage), crNumber(number), crText(number),"
    " crText(sender), arrived, lastArrived, repeats, numberReused FROM sheetLayout1;"
    "INSERT INTO line(sheet, position, car, time)"
    " SELECT sheet, position, crText(car), crText(time) FROM lineLayout1;"
    "DROP TABLE lineLayout1;"
    "DROP TABLE sheetLayout1;";

enum Statement {
    kFind,
    kRepeatsOf,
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
    "SELECT id FROM sheet WHERE stageText = ?1 AND kind = ?2 AND sender = ?3"
    " AND numberText = ?4 ORDER BY id",
    "SELECT repeats FROM sheet WHERE id = ?1",
    "SELECT position, car, time FROM line WHERE sheet = ?1 ORDER BY position",
    "UPDATE sheet SET repeats = repeats + 1, lastArrived = ?2 WHERE id = ?1",
    "INSERT INTO sheet(kind, stageText, numberText, sender, arrived, lastArrived, numberReused,"
    " stage, number) VALUES(?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?8)",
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
    int walPages = 0;          // in the write-ahead file after the last commit
    JournalLoss loss = JournalLoss::none;
    unsigned losses = 0;
};

Journal journal;

// A line as kept: its texts in their UTF-8 form.
struct LineRecord {
    int position;
    std::string car;
    std::string time;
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

// The UTF-8 form a received text is kept in: each byte as its glyph.
std::string utf8(const Text& received) {
    return cp437Display(received, true);
}

// Whether a text is a number by the number rule and nothing else (blanks,
// tabs and line feeds aside), and its value when it is: " 3" is 3, "3x" and
// "" are no number. The error trap is left as it was.
bool wholeNumberText(const Text& text, int16_t& value) {
    Text t;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n') t.push_back(c);
    }
    size_t i = 0;
    auto digits = [&] {
        size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i - from;
    };
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < t.size() && t[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    if (i != t.size()) return false;
    int16_t saved = errorFlag;
    bool fits = readNumber(t, value);
    errorFlag = saved;
    return fits;
}

// crText(blob): the UTF-8 form of received bytes; crNumber(blob): their value
// as a whole number, or NULL. Used by the migration of the earlier layout.
void sqlText(sqlite3_context* c, int, sqlite3_value** v) {
    const char* bytes = static_cast<const char*>(sqlite3_value_blob(v[0]));
    Text t = bytes ? Text(bytes, static_cast<size_t>(sqlite3_value_bytes(v[0]))) : Text{};
    std::string u = utf8(t);
    sqlite3_result_text(c, u.c_str(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}

void sqlNumber(sqlite3_context* c, int, sqlite3_value** v) {
    const char* bytes = static_cast<const char*>(sqlite3_value_blob(v[0]));
    Text t = bytes ? Text(bytes, static_cast<size_t>(sqlite3_value_bytes(v[0]))) : Text{};
    int16_t value = 0;
    if (wholeNumberText(t, value)) {
        sqlite3_result_int(c, value);
    } else {
        sqlite3_result_null(c);
    }
}

bool migrateFrom1() {
    int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    if (sqlite3_create_function(journal.db, "crText", 1, flags, nullptr, sqlText, nullptr,
                                nullptr) != SQLITE_OK ||
        sqlite3_create_function(journal.db, "crNumber", 1, flags, nullptr, sqlNumber, nullptr,
                                nullptr) != SQLITE_OK) {
        return false;
    }
    return execute(kMigrateFrom1) && execute(kSchema) && execute(kFillFrom1);
}

// A new database gets the journal's stamp; another application's database is
// left alone. A journal of the earlier layout is migrated (in the caller's
// transaction); one of a later layout than this program knows is refused.
bool stampOrCheck() {
    int64_t id = pragmaNumber("PRAGMA application_id");
    std::string layout = "PRAGMA user_version=" + std::to_string(kLayout);
    if (id == kJournalApplicationId) {
        int64_t version = pragmaNumber("PRAGMA user_version");
        if (version == kLayout) return true;
        if (version == 1) return migrateFrom1() && execute(layout.c_str());
        return false;
    }
    if (id != 0) return false;
    int64_t objects = pragmaNumber("SELECT count(*) FROM sqlite_schema");
    if (objects != 0) return false;
    // The constants are formatted here; no outside text reaches the statement.
    std::string stamp = "PRAGMA application_id=" + std::to_string(kJournalApplicationId);
    return execute(stamp.c_str()) && execute(layout.c_str());
}

// SQLite calls this after every commit with the pages the write-ahead file
// holds. Having a hook of its own turns SQLite's automatic checkpoint off: it
// would run inside the commit, on an acknowledgement's path.
int walHook(void*, sqlite3*, const char*, int pages) {
    journal.walPages = pages;
    return SQLITE_OK;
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
    sqlite3_wal_hook(journal.db, walHook, nullptr);
    journal.walPages = 0;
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
    const bool present = ::stat(journal.path.c_str(), &file) == 0;
    if (present && file.st_dev == journal.device && file.st_ino == journal.inode) return true;
    journal.loss = present ? JournalLoss::replaced : JournalLoss::deleted;
    ++journal.losses;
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

// Binds a UTF-8 text; an empty text is an empty TEXT, never NULL.
bool bindUtf8(sqlite3_stmt* s, int index, const std::string& u) {
    return sqlite3_bind_text(s, index, u.c_str(), static_cast<int>(u.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

// Binds a received text in its UTF-8 form.
bool bindText(sqlite3_stmt* s, int index, const Text& t) {
    return bindUtf8(s, index, utf8(t));
}

// Binds the value of a number text, or NULL when it is no number.
bool bindNumber(sqlite3_stmt* s, int index, const Text& t) {
    int16_t value = 0;
    return (wholeNumberText(t, value) ? sqlite3_bind_int(s, index, value)
                                      : sqlite3_bind_null(s, index)) == SQLITE_OK;
}

// A TEXT column as its UTF-8 bytes.
std::string columnText(sqlite3_stmt* s, int column) {
    const unsigned char* bytes = sqlite3_column_text(s, column);
    int size = sqlite3_column_bytes(s, column);
    if (!bytes || size <= 0) return std::string{};
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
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
        lines.push_back(LineRecord{i + 1, utf8(sheet.carNumbers[i]), utf8(time)});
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
        sqlite3_bind_int(s, 6, reused ? 1 : 0) != SQLITE_OK || !bindNumber(s, 7, sheet.stage) ||
        !bindNumber(s, 8, sheet.sheetNumber) || !runOnce(s)) {
        return false;
    }
    int64_t id = sqlite3_last_insert_rowid(journal.db);
    for (const LineRecord& line : lines) {
        sqlite3_stmt* l = statement(kInsertLine);
        if (sqlite3_bind_int64(l, 1, id) != SQLITE_OK ||
            sqlite3_bind_int(l, 2, line.position) != SQLITE_OK || !bindUtf8(l, 3, line.car) ||
            !bindUtf8(l, 4, line.time) || !runOnce(l)) {
            return false;
        }
    }
    return true;
}

// The row of an earlier sheet with the same key and the same lines: its id,
// or 0 when there is none; -1 when a query fails.
int64_t sameSheet(const ReceivedSheet& sheet, const Text& kind,
                  const std::vector<LineRecord>& lines, bool& keyUsed) {
    std::vector<int64_t> earlier;
    if (!sameKey(sheet, kind, earlier)) return -1;
    keyUsed = !earlier.empty();
    for (int64_t id : earlier) {
        std::vector<LineRecord> stored;
        if (!storedLines(id, stored)) return -1;
        if (stored == lines) return id;
    }
    return 0;
}

bool recordSheet(const ReceivedSheet& sheet, int64_t arrived) {
    const Text kind = sheet.kind == SheetKind::start ? "P" : "A";
    std::vector<LineRecord> lines = linesOf(sheet);
    bool keyUsed = false;
    const int64_t id = sameSheet(sheet, kind, lines, keyUsed);
    if (id < 0) return false;
    if (id > 0) {
        sqlite3_stmt* s = statement(kRepeat);
        return sqlite3_bind_int64(s, 1, id) == SQLITE_OK &&
               sqlite3_bind_int64(s, 2, arrived) == SQLITE_OK && runOnce(s);
    }
    return insertSheet(sheet, kind, arrived, keyUsed, lines);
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

int64_t journalCount(const ReceivedSheet& sheet) {
    if (!journal.db) return -1;
    bool keyUsed = false;
    const int64_t id =
        sameSheet(sheet, sheet.kind == SheetKind::start ? "P" : "A", linesOf(sheet), keyUsed);
    if (id <= 0) return id;
    sqlite3_stmt* s = statement(kRepeatsOf);
    int64_t count = -1;
    if (sqlite3_bind_int64(s, 1, id) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
        count = 1 + sqlite3_column_int64(s, 0);
    }
    sqlite3_reset(s);
    return count;
}

void journalCheckpoint(int pages) {
    if (!journal.db || journal.passWriting || journal.walPages < pages) return;
    // PASSIVE: a reader in the middle of a read is not waited for; what it
    // still needs stays in the write-ahead file for the next checkpoint.
    sqlite3_wal_checkpoint_v2(journal.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    journal.walPages = 0;
}

JournalLoss journalLoss() {
    return journal.loss;
}

unsigned journalLosses() {
    return journal.losses;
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

bool journalIsOpen() {
    return journal.db != nullptr;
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
    journal.loss = JournalLoss::none;
    journal.losses = 0;
}
