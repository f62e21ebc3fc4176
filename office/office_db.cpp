// office.db on SQLite: the stamp and tables, the write transactions, and each
// record's statement. Every text reaches SQLite as a bound parameter.
#include "office/office_db.h"

#include <sqlite3.h>

#include "board/office_read.h"
#include "board/office_statement.h"
#include "console/cp437.h"

namespace {

// The rules table can hold one row, since its id must be 1. `revokes` is UNIQUE, so a decision can
// be revoked once at most, while the many decisions that revoke nothing hold NULL, which SQLite
// does not count as a duplicate. The triggers abort changes and deletions, so a correction to a
// decision or an issue has to be a new row.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS entry("
    " position INTEGER PRIMARY KEY,"
    " number TEXT NOT NULL UNIQUE,"
    " driver TEXT NOT NULL, codriver TEXT NOT NULL, car TEXT NOT NULL,"
    " class TEXT NOT NULL, grp TEXT NOT NULL, team TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS stage("
    " stage TEXT PRIMARY KEY,"
    " name TEXT NOT NULL DEFAULT '',"
    " maxMinutes INTEGER NOT NULL DEFAULT 0,"
    " cancelled INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS rules("
    " id INTEGER PRIMARY KEY CHECK(id = 1),"
    " tiebreak TEXT NOT NULL CHECK(tiebreak IN ('first','last')),"
    " precision TEXT NOT NULL CHECK(precision IN ('seconds','tenths','hundredths')));"
    "CREATE TABLE IF NOT EXISTS decision("
    " id INTEGER PRIMARY KEY,"
    " at INTEGER NOT NULL,"
    " by TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " car TEXT NOT NULL DEFAULT '',"
    " stage TEXT NOT NULL DEFAULT '',"
    " status TEXT NOT NULL DEFAULT '',"
    " hundredths INTEGER,"
    " valueText TEXT NOT NULL DEFAULT '',"
    " before TEXT NOT NULL DEFAULT '',"
    " after TEXT NOT NULL DEFAULT '',"
    " reason TEXT NOT NULL,"
    " revokes INTEGER UNIQUE REFERENCES decision(id));"
    "CREATE TRIGGER IF NOT EXISTS decisionKept BEFORE UPDATE ON decision"
    " BEGIN SELECT RAISE(ABORT, 'a decision is never changed'); END;"
    "CREATE TRIGGER IF NOT EXISTS decisionNotDeleted BEFORE DELETE ON decision"
    " BEGIN SELECT RAISE(ABORT, 'a decision is never deleted'); END;"
    "CREATE TABLE IF NOT EXISTS publication("
    " number INTEGER PRIMARY KEY,"
    " kind TEXT NOT NULL,"
    " after TEXT NOT NULL,"
    " stamp TEXT NOT NULL,"
    " issuedAt INTEGER NOT NULL,"
    " by TEXT NOT NULL,"
    " text TEXT NOT NULL,"
    " pdf BLOB NOT NULL);"
    "CREATE TRIGGER IF NOT EXISTS publicationKept BEFORE UPDATE ON publication"
    " BEGIN SELECT RAISE(ABORT, 'an issue is never changed'); END;"
    "CREATE TRIGGER IF NOT EXISTS publicationNotDeleted BEFORE DELETE ON publication"
    " BEGIN SELECT RAISE(ABORT, 'an issue is never deleted'); END;";

// decisionOf reads these columns by position, so the two change together. The inner SELECT finds
// the decision that revokes this one; UNIQUE on `revokes` means there is at most one.
const char* const kDecisionColumns =
    "SELECT d.id, d.at, d.by, d.kind, d.car, d.stage, d.status, d.hundredths, d.valueText,"
    " d.before, d.after, d.reason, d.revokes,"
    " (SELECT r.id FROM decision r WHERE r.revokes = d.id) FROM decision d";

// A car or stage text of the sheets (code page 437) as the file keeps it.
std::string stored(const Text& received) {
    return cp437Display(received, true);
}

// Sets file.problem and returns false, so callers can write `step || fail(...)`. It reads the
// connection's last error, so it must run before another SQLite call replaces it.
bool fail(OfficeFile& file, const std::string& what) {
    int code = file.db ? sqlite3_extended_errcode(file.db) : SQLITE_CANTOPEN;
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) {
        file.problem = "ARCHIVIO " + file.path + " IN USO DA UN ALTRO PROGRAMMA: RIPROVARE";
    } else if (code == SQLITE_NOTADB) {
        file.problem = "IL FILE " + file.path + " NON E' UN ARCHIVIO DELL'UFFICIO RISULTATI";
    } else {
        file.problem = what + " " + file.path + ": " +
                       (file.db ? sqlite3_errmsg(file.db) : "impossibile aprirlo");
    }
    return false;
}

bool execute(OfficeFile& file, const char* sql) {
    return sqlite3_exec(file.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The first column of the first row, or nothing when the statement fails or gives no row.
std::optional<int64_t> single(OfficeFile& file, const char* sql) {
    Statement st(file.db, sql);
    if (!st.ok() || sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    return st.number(0);
}

// A new file gets the office's stamp and tables; the office's own file is
// taken as it is; any other is left alone.
bool stampOrCheck(OfficeFile& file) {
    std::optional<int64_t> id = single(file, "PRAGMA application_id");
    std::optional<int64_t> objects = single(file, "SELECT count(*) FROM sqlite_schema");
    std::optional<int64_t> layout = single(file, "PRAGMA user_version");
    if (!id || !objects || !layout) return fail(file, "ARCHIVIO ILLEGGIBILE");
    if (*id == kOfficeApplicationId) {
        if (*layout == kOfficeLayout) return true;
        file.problem = "ARCHIVIO " + file.path + " DI UN'ALTRA VERSIONE DI crresults";
        return false;
    }
    // A new file has application id 0 and no tables. A file with tables but no id belongs to some
    // other program and is refused too.
    if (*id != 0 || *objects != 0) {
        file.problem = "IL FILE " + file.path + " NON E' UN ARCHIVIO DELL'UFFICIO RISULTATI";
        return false;
    }
    // The constants are formatted here; no outside text reaches the statement.
    std::string stamp = "PRAGMA application_id=" + std::to_string(kOfficeApplicationId) +
                        ";PRAGMA user_version=" + std::to_string(kOfficeLayout) + ";";
    // This runs inside openOfficeFile's transaction, so a failure halfway takes the stamp back
    // with the tables. The rules start as first and tenths.
    if (!execute(file, stamp.c_str()) || !execute(file, kSchema) ||
        !execute(file, "INSERT OR IGNORE INTO rules VALUES(1, 'first', 'tenths')")) {
        return fail(file, "IMPOSSIBILE PREPARARE L'ARCHIVIO");
    }
    return true;
}

}  // namespace

OfficeFile::~OfficeFile() {
    // Closing a null handle does nothing, so a file that was never opened is fine here.
    sqlite3_close(db);
}

bool openOfficeFile(OfficeFile& file, const std::string& path) {
    file.path = path;
    // SQLite usually gives a handle even when opening fails; fail reads its message and the
    // destructor closes it.
    if (sqlite3_open_v2(path.c_str(), &file.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        return fail(file, "IMPOSSIBILE APRIRE");
    }
    // Set before the first statement that can meet another program's lock.
    sqlite3_busy_timeout(file.db, kOfficeWaitMilliseconds);
    sqlite3_extended_result_codes(file.db, 1);
    // WAL, so that the board reads while the office writes; FULL, so that a
    // decision reported as recorded survives a power cut.
    {
        Statement wal(file.db, "PRAGMA journal_mode=WAL");
        if (!wal.ok() || sqlite3_step(wal.s) != SQLITE_ROW || wal.text(0) != "wal") {
            return fail(file, "IMPOSSIBILE APRIRE");
        }
    }
    // SQLite does not change `synchronous` inside a transaction, so it goes before beginWrite. The
    // check below then runs under the write lock: of two programs opening a new file together, the
    // second waits and finds it already stamped.
    if (!execute(file, "PRAGMA synchronous=FULL") || !beginWrite(file)) return false;
    if (!stampOrCheck(file)) {
        rollbackWrite(file);
        return false;
    }
    return commitWrite(file);
}

bool beginWrite(OfficeFile& file) {
    // IMMEDIATE takes the write lock now, so a busy file is reported here and not halfway through
    // the writes.
    return execute(file, "BEGIN IMMEDIATE") || fail(file, "IMPOSSIBILE SCRIVERE");
}

bool commitWrite(OfficeFile& file) {
    if (execute(file, "COMMIT")) return true;
    // The error is read before the rollback, which would replace it. A COMMIT refused as busy
    // leaves the transaction open, hence the rollback.
    fail(file, "IMPOSSIBILE SCRIVERE");
    rollbackWrite(file);
    return false;
}

void rollbackWrite(OfficeFile& file) {
    // SQLite ends the transaction by itself after some errors, such as a full disk; ROLLBACK would
    // then fail, so autocommit is looked at first.
    if (!sqlite3_get_autocommit(file.db)) execute(file, "ROLLBACK");
}

int64_t addDecision(OfficeFile& file, const Decision& d) {
    // The id is left to SQLite, which takes the highest plus one. As decisions are never deleted,
    // a number is not used twice, and 0 is free to mean failure.
    Statement st(file.db,
                 "INSERT INTO decision(at, by, kind, car, stage, status, hundredths, valueText,"
                 " before, after, reason, revokes) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
    st.bind(1, d.at)
        .bind(2, d.by)
        .bind(3, d.kind)
        .bind(4, stored(d.car))
        .bind(5, stored(d.stage))
        .bind(6, d.status)
        .bind(7, d.hundredths)
        .bind(8, d.valueText)
        .bind(9, d.before)
        .bind(10, d.after)
        .bind(11, d.reason)
        .bind(12, d.revokes);
    if (!st.run()) {
        fail(file, "IMPOSSIBILE REGISTRARE LA DECISIONE IN");
        return 0;
    }
    return sqlite3_last_insert_rowid(file.db);
}

namespace {

Decision decisionOf(const Statement& r) {
    Decision d;
    d.id = r.number(0);
    d.at = r.number(1);
    d.by = r.text(2);
    d.kind = r.text(3);
    // Undoes the conversion made by `stored`: the file holds UTF-8, the Decision holds code page
    // 437 as the sheets do.
    d.car = cp437FromUtf8(r.text(4));
    d.stage = cp437FromUtf8(r.text(5));
    d.status = r.text(6);
    d.hundredths = r.maybe(7);
    d.valueText = r.text(8);
    d.before = r.text(9);
    d.after = r.text(10);
    d.reason = r.text(11);
    d.revokes = r.maybe(12);
    d.revokedBy = r.maybe(13).value_or(0);
    return d;
}

}  // namespace

std::vector<Decision> readDecisions(OfficeFile& file) {
    std::vector<Decision> out;
    std::string sql = std::string(kDecisionColumns) + " ORDER BY d.id";
    Statement st(file.db, sql.c_str());
    // Starts as an error so that a statement that could not be prepared counts as a failure. Only
    // SQLITE_DONE proves that every row was read; after any other ending the partial list is
    // dropped, so it cannot pass for the whole record.
    int rc = SQLITE_ERROR;
    while (st.ok() && (rc = sqlite3_step(st.s)) == SQLITE_ROW) out.push_back(decisionOf(st));
    if (rc != SQLITE_DONE) {
        out.clear();
        fail(file, "IMPOSSIBILE LEGGERE LE DECISIONI DA");
    }
    return out;
}

std::optional<Decision> decisionNumbered(OfficeFile& file, int64_t id) {
    std::string sql = std::string(kDecisionColumns) + " WHERE d.id = ?";
    Statement st(file.db, sql.c_str());
    st.bind(1, id);
    // A failed read and a number not on record both give nothing, and file.problem is not set.
    if (!st.ok() || sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    return decisionOf(st);
}

// A failure can leave the old list deleted and the new one half written, so the caller must roll
// back. The UNIQUE number makes the insert fail for two entries with the same text.
bool replaceEntries(OfficeFile& file, const std::vector<OfficeEntry>& entries) {
    if (!execute(file, "DELETE FROM entry")) return fail(file, "IMPOSSIBILE SCRIVERE");
    int64_t position = 0;
    for (const OfficeEntry& e : entries) {
        Statement st(file.db, "INSERT INTO entry VALUES(?,?,?,?,?,?,?,?)");
        // Positions run from 1 in the order of the list, which is how that order is kept in the
        // table.
        st.bind(1, ++position)
            .bind(2, e.number)
            .bind(3, e.driver)
            .bind(4, e.codriver)
            .bind(5, e.car)
            .bind(6, e.carClass)
            .bind(7, e.group)
            .bind(8, e.team);
        if (!st.run()) return fail(file, "IMPOSSIBILE SCRIVERE");
    }
    return true;
}

bool setStage(OfficeFile& file, const OfficeStage& stage) {
    // The stage is the primary key, so an earlier row for it is removed and this one takes its
    // place whole, name included.
    Statement st(file.db, "INSERT OR REPLACE INTO stage VALUES(?,?,?,?)");
    st.bind(1, stored(stage.stage))
        .bind(2, stage.name)
        .bind(3, int64_t{stage.maxMinutes})
        .bind(4, int64_t{stage.cancelled ? 1 : 0});
    return st.run() || fail(file, "IMPOSSIBILE SCRIVERE");
}

bool setRules(OfficeFile& file, const OfficeRules& rules) {
    // The fixed id 1 makes each call replace the one row. The words bound below must be those the
    // table's CHECKs allow.
    Statement st(file.db, "INSERT OR REPLACE INTO rules VALUES(1,?,?)");
    st.bind(1, std::string(rules.tiebreak == Tiebreak::last ? "last" : "first"))
        .bind(2, std::string(rules.precision == Precision::seconds      ? "seconds"
                             : rules.precision == Precision::hundredths ? "hundredths"
                                                                        : "tenths"));
    return st.run() || fail(file, "IMPOSSIBILE SCRIVERE");
}

// One more than the highest number, so 8 after 7. Read it in the same write as addPublication, or
// another program could take the number in between; the primary key would then refuse the second
// issue.
int64_t nextIssue(OfficeFile& file) {
    return single(file, "SELECT coalesce(max(number), 0) + 1 FROM publication").value_or(1);
}

bool addPublication(OfficeFile& file, const Publication& p) {
    // No columns are named, so the values must be bound in the order of the table's definition.
    Statement st(file.db, "INSERT INTO publication VALUES(?,?,?,?,?,?,?,?)");
    st.bind(1, p.number)
        .bind(2, p.kind)
        .bind(3, p.after)
        .bind(4, p.stamp)
        .bind(5, p.issuedAt)
        .bind(6, p.by)
        .bind(7, p.text)
        .blob(8, p.pdf);
    return st.run() || fail(file, "IMPOSSIBILE REGISTRARE L'EMISSIONE IN");
}

std::optional<Publication> publicationNumbered(OfficeFile& file, int64_t n) {
    Statement st(file.db,
                 "SELECT number, kind, after, stamp, issuedAt, by, text, pdf FROM publication"
                 " WHERE number = ?");
    st.bind(1, n);
    if (!st.ok() || sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    // Filled by position: the SELECT lists the columns in the order of Publication's members.
    return Publication{st.number(0), st.text(1), st.text(2), st.text(3),
                       st.number(4), st.text(5), st.text(6), st.bytes(7)};
}
