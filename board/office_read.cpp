// The office's file read into an Office, read-only. Every query is a fixed
// statement; nothing read is ever part of one.
#include "board/office_read.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string_view>

#include "board/office_statement.h"
#include "console/cp437.h"

namespace {

// A board refreshing while crresults commits waits no longer than this.
constexpr int kBusyMilliseconds = 500;

// Runs `row` on each row of sql; false when SQLite fails.
template <typename Row>
bool eachRow(sqlite3* db, const char* sql, Row row) {
    Statement st(db, sql);
    // A statement that could not be prepared, for instance because a table is absent, ends here
    // before any row is handed over.
    if (!st.s) return false;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) row(st);
    // Stepping ends on SQLITE_DONE or on an error, and only the former is success. Rows handed to
    // `row` before an error are not taken back, so the caller must drop what it gathered.
    return rc == SQLITE_DONE;
}

// readAll picks columns by position and fills OfficeEntry in field order, so this list, those
// indexes and the struct must change together.
const char* const kEntries =
    "SELECT number, driver, codriver, car, class, grp, team FROM entry ORDER BY position";
const char* const kStages = "SELECT stage, name, maxMinutes, cancelled FROM stage ORDER BY stage";
const char* const kRules = "SELECT tiebreak, precision FROM rules WHERE id = 1";
// A decision is in force while no revocation names it. Of each car's
// statuses in force, the latest stands; of its corrected times on a stage,
// the latest.
const char* const kPenalties =
    "SELECT d.id, d.car, d.stage, d.hundredths, d.reason FROM decision d"
    " WHERE d.kind = 'penalty'"
    " AND NOT EXISTS (SELECT 1 FROM decision r WHERE r.revokes = d.id) ORDER BY d.id";
// The highest id left after revocations wins, whatever its stage. If a car has statuses 4 and 7
// and a row revokes 7, then 4 stands; if both are revoked, max gives NULL, which equals no id, and
// the car has no row. A revoking row counts even when another row revokes it in turn.
const char* const kStatuses =
    "SELECT d.id, d.car, d.status, d.stage, d.reason FROM decision d"
    " WHERE d.kind = 'status' AND d.id = (SELECT max(e.id) FROM decision e"
    " WHERE e.kind = 'status' AND e.car = d.car"
    " AND NOT EXISTS (SELECT 1 FROM decision r WHERE r.revokes = e.id)) ORDER BY d.id";
// Unlike statuses, the choice is made per car and stage, so one car can keep a corrected time on
// several stages.
const char* const kTimes =
    "SELECT d.id, d.car, d.stage, d.hundredths, d.valueText, d.reason FROM decision d"
    " WHERE d.kind = 'time' AND d.id = (SELECT max(e.id) FROM decision e"
    " WHERE e.kind = 'time' AND e.car = d.car AND e.stage = d.stage"
    " AND NOT EXISTS (SELECT 1 FROM decision r WHERE r.revokes = e.id)) ORDER BY d.id";
const char* const kIssues = "SELECT number, stamp, issuedAt FROM publication ORDER BY number";
const char* const kPdf = "SELECT pdf FROM publication WHERE number = ?";

// Any code other than NP and SQ, an empty one included, reads as retired.
CarStatus statusOf(std::string_view code) {
    if (code == "NP") return CarStatus::notStarted;
    if (code == "SQ") return CarStatus::disqualified;
    return CarStatus::retired;
}

// Fills office table by table and stops running queries at the first failure. By then office may
// be half filled, which is why readOffice replaces it when a problem comes back.
bool readAll(sqlite3* db, Office& office) {
    bool ok = eachRow(db, kEntries, [&](const Statement& r) {
        office.entries.push_back(
            {r.received(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6)});
    });
    ok = ok && eachRow(db, kStages, [&](const Statement& r) {
             office.stages.push_back(
                 {r.received(0), r.text(1), static_cast<int32_t>(r.number(2)), r.number(3) != 0});
         });
    // Without a row with id 1 the defaults of OfficeRules stay: first and tenths. A row with an
    // unknown word comes to the same values.
    ok = ok && eachRow(db, kRules, [&](const Statement& r) {
             office.rules.tiebreak = r.text(0) == "last" ? Tiebreak::last : Tiebreak::first;
             std::string p = r.text(1);
             office.rules.precision = p == "seconds"      ? Precision::seconds
                                      : p == "hundredths" ? Precision::hundredths
                                                          : Precision::tenths;
         });
    ok = ok && eachRow(db, kPenalties, [&](const Statement& r) {
             office.penalties.push_back(
                 {r.number(0), r.received(1), r.received(2), r.number(3), r.text(4)});
         });
    ok = ok && eachRow(db, kStatuses, [&](const Statement& r) {
             office.statuses.push_back(
                 {r.number(0), r.received(1), statusOf(r.text(2)), r.received(3), r.text(4)});
         });
    ok = ok && eachRow(db, kTimes, [&](const Statement& r) {
             office.times.push_back(
                 {r.number(0), r.received(1), r.received(2), r.number(3), r.text(4), r.text(5)});
         });
    ok = ok && eachRow(db, kIssues, [&](const Statement& r) {
             office.issues.push_back({r.number(0), r.text(1), officeTimeText(r.number(2))});
         });
    // kIssues sorts by number, so the last one is the highest. With no issue, back() would be
    // undefined, and latest keeps its number 0.
    if (!office.issues.empty()) office.latest = office.issues.back();
    return ok;
}

// Empty both when the query fails and when it gives no row; with several rows the last would stay.
std::optional<int64_t> single(sqlite3* db, const char* sql) {
    std::optional<int64_t> value;
    if (!eachRow(db, sql, [&](const Statement& r) { value = r.number(0); })) return std::nullopt;
    return value;
}

// Runs `read` on the office's file at path, read-only, in one read
// transaction, once the file is found to be the office's. Returns the
// problem, empty when there is none; a missing file, or one made but not yet
// written, is no problem and is not read.
template <typename Read>
std::string readingOffice(const std::string& path, Read read) {
    std::string why;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return why;  // no office yet: the sheets alone
    const std::string notOurs = "IL FILE " + path + " NON E' UN ARCHIVIO DELL'UFFICIO RISULTATI";
    // A directory or a pipe is turned away here, before SQLite tries to open it.
    if (!S_ISREG(info.st_mode)) return notOurs;
    sqlite3* db = nullptr;
    // Takes db by reference and asks for the message when called, so it must run after the failing
    // call and before sqlite3_close.
    auto unreadable = [&] { return "ARCHIVIO " + path + " ILLEGGIBILE: " + sqlite3_errmsg(db); };
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        why = unreadable();
        // SQLite usually hands out a connection even when opening fails, and it still has to be
        // closed; closing a null one does nothing.
        sqlite3_close(db);
        return why;
    }
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    // A plain BEGIN takes its view of the file at the first read. The checks below and every query
    // of `read` then see one state, even if a commit lands between two of them.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // An SQLite file with nothing written yet has application id 0 and no objects; both are needed
    // to tell it from another program's database that never set an id.
    std::optional<int64_t> id = single(db, "PRAGMA application_id");
    std::optional<int64_t> objects = single(db, "SELECT count(*) FROM sqlite_schema");
    std::optional<int64_t> layout = single(db, "PRAGMA user_version");
    if (!id || !objects || !layout) {
        // SQLite looks at the file's content on first use, not on opening, so a file that is no
        // database shows up here.
        why = sqlite3_errcode(db) == SQLITE_NOTADB ? notOurs : unreadable();
    } else if (*id == 0 && *objects == 0) {
        // made, nothing written yet
    } else if (*id != kOfficeApplicationId) {
        why = notOurs;
    } else if (*layout != kOfficeLayout) {
        why = "ARCHIVIO " + path + " DI UN'ALTRA VERSIONE";
    } else if (!read(db)) {
        why = unreadable();
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return why;
}

}  // namespace

// Gives the time in the machine's own time zone. The text takes 19 characters and its terminator,
// well within the buffer.
std::string officeTimeText(int64_t t) {
    auto seconds = static_cast<time_t>(t);
    struct tm local {};
    localtime_r(&seconds, &local);
    char out[32];
    strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &local);
    return out;
}

Office readOffice(const std::string& path, std::string* problem) {
    Office office;
    std::string why = readingOffice(path, [&](sqlite3* db) { return readAll(db, office); });
    // With any problem the caller gets an empty Office, never part of one, so the board falls back
    // to the sheets alone.
    if (!why.empty()) office = Office{};
    if (problem) *problem = why;
    return office;
}

// False both for an issue that is not there and for a file that cannot be read; pdf is emptied
// first, so no earlier content remains.
bool readOfficePdf(const std::string& path, int64_t number, std::string& pdf) {
    bool found = false;
    pdf.clear();
    std::string why = readingOffice(path, [&](sqlite3* db) {
        Statement st(db, kPdf);
        if (!st.s || sqlite3_bind_int64(st.s, 1, number) != SQLITE_OK) return false;
        int rc = sqlite3_step(st.s);
        if (rc == SQLITE_ROW) {
            pdf = st.bytes(0);
            found = true;
        }
        // No row is a successful read, kept apart from an SQLite failure; `found` alone tells that
        // the issue is absent.
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    });
    return why.empty() && found;
}

std::string officeBeside(const std::string& journal) {
    // Cuts after the last slash of either kind: "a/b.db" gives "a/" and then kOfficeFile. A bare
    // file name gives kOfficeFile alone, in the working directory.
    size_t slash = journal.find_last_of("/\\");
    return (slash == std::string::npos ? std::string() : journal.substr(0, slash + 1)) +
           kOfficeFile;
}
