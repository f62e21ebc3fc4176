// Rebuilding the results journal from the log.
#include "server/rebuild.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "server/journal.h"
#include "server/log.h"
#include "server/log_blocks.h"

namespace {

constexpr const char* kUsage =
    "uso: crrebuild [--log FILE] [--db FILE] [--replace] [--force] | --help | --version\n";
// The sheets are recorded in passes of this many: 2500 sheets make passes of 1000, 1000 and 500.
constexpr size_t kSheetsPerTransaction = 1000;

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// The empty suffix stands for the database file itself. The side files go with it, because SQLite
// would take a leftover one as belonging to a new database of the same name. A file that does not
// exist only makes unlink fail, which is ignored.
void removeDatabaseFiles(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

// True when no other program has the journal at path open: leaving WAL mode
// needs every other connection closed. A file that is no database at all is
// taken as not in use.
bool notInUse(const std::string& path, std::string& why) {
    sqlite3* db = nullptr;
    bool free = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // Success also folds the write-ahead file into the database, so the main file alone then
        // holds every row.
        int rc = sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        // The low byte is the primary result code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5,
        // SQLITE_BUSY.
        int code = sqlite3_errcode(db) & 0xff;
        free = rc == SQLITE_OK || (code != SQLITE_BUSY && code != SQLITE_LOCKED);
        // The message belongs to the connection, so it is copied before the close.
        if (!free) why = sqlite3_errmsg(db);
    } else {
        free = true;
    }
    sqlite3_close(db);
    return free;
}

// The sheets a journal holds (its rows); 0 for a file that holds none or is
// no journal.
int64_t sheetsHeld(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    int64_t count = 0;
    // The chain stops at the first step that fails, leaving count at 0 and s null if nothing was
    // prepared.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM sheet", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        count = sqlite3_column_int64(s, 0);
    }
    // The statement goes first, since sqlite3_close refuses a connection that still has one; both
    // calls accept null.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return count;
}

// Records the sheets into a new journal at path. False with a message.
bool makeJournal(const std::string& path, const std::vector<LoggedSheet>& sheets,
                 std::string& why) {
    // Whatever an interrupted run left under this name would otherwise mix its rows with the new
    // ones.
    removeDatabaseFiles(path);
    if (!journalOpen(path.c_str())) {
        why = journalError();
        return false;
    }
    bool ok = true;
    for (size_t first = 0; ok && first < sheets.size(); first += kSheetsPerTransaction) {
        journalBeginPass();
        for (size_t i = first; ok && i < sheets.size() && i < first + kSheetsPerTransaction; ++i) {
            ok = journalSheet(sheets[i].sheet, sheets[i].arrived);
        }
        // journalEndPass stands on the left so that the pass is ended even when a sheet in it
        // failed.
        ok = journalEndPass() && ok;
        journalCheckpoint();
    }
    if (!ok) why = journalError();
    journalClose();
    if (!ok) removeDatabaseFiles(path);
    return ok;
}

const char* sheetWord(size_t n) {
    return n == 1 ? "foglio" : "fogli";
}

}  // namespace

// Arguments, log, --replace, an empty log and a journal in use are checked in that order before
// anything is built; the old journal's files are removed or replaced only once the new one is
// complete and its rows are counted.
int runRebuild(int argc, const char* const* argv) {
    std::string logPath = kLogFile;
    std::string dbPath = kJournalFile;
    bool replace = false;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, falls through to the usage text and status 2.
        if ((arg == "--log" || arg == "--db") && i + 1 < argc) {
            (arg == "--log" ? logPath : dbPath) = argv[++i];
        } else if (arg == "--replace" || arg == "--force") {
            (arg == "--replace" ? replace : force) = true;
        } else if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    Text log;
    std::string why;
    if (!readLogFile(logPath, log, why)) {
        std::fprintf(stderr, "crrebuild: %s\n", why.c_str());
        return 1;
    }
    const bool replacing = exists(dbPath);
    if (replacing && !replace) {
        std::fprintf(stderr, "crrebuild: %s esiste; per sostituirlo usare --replace\n",
                     dbPath.c_str());
        return 1;
    }
    const std::vector<LoggedSheet> sheets = sheetsInLog(log);
    if (sheets.empty() && !force) {
        std::fprintf(stderr,
                     "crrebuild: %s non contiene fogli (righe che non finiscono con CR?); "
                     "archivio %s (--force per farlo vuoto)\n",
                     logPath.c_str(), replacing ? "non toccato" : "non creato");
        return 1;
    }
    if (replacing && !notInUse(dbPath, why)) {
        std::fprintf(stderr, "crrebuild: %s in uso (%s): chiudere prima crbase e crboard\n",
                     dbPath.c_str(), why.c_str());
        return 1;
    }

    // Being in the same directory, the new file can take the old one's place by a rename, without
    // copying.
    const std::string building = dbPath + ".rebuilding";
    if (!makeJournal(building, sheets, why)) {
        std::fprintf(stderr, "crrebuild: impossibile creare %s: %s\n", building.c_str(),
                     why.c_str());
        return 1;
    }
    // Both sides are counted as rows, not as blocks in the log, so that they compare alike. With
    // 120 held, 118 made is refused without --force, while 120 made goes on.
    const int64_t held = replacing ? sheetsHeld(dbPath) : 0;
    const int64_t made = sheetsHeld(building);
    if (made < held && !force) {
        std::fprintf(stderr,
                     "crrebuild: da %s %lld %s, meno dei %lld di %s; archivio non toccato "
                     "(--force per sostituirlo)\n",
                     logPath.c_str(), static_cast<long long>(made),
                     sheetWord(static_cast<size_t>(made)), static_cast<long long>(held),
                     dbPath.c_str());
        removeDatabaseFiles(building);
        return 1;
    }
    if (replacing) {
        // These belong to the old database and must be gone before the new file takes its name;
        // the old main file stays until the rename replaces it.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((dbPath + suffix).c_str());
    }
    // std::filesystem: a rename over the old file on Windows too.
    std::error_code failed;
    // With the error_code argument a failure is reported in failed instead of thrown.
    std::filesystem::rename(building, dbPath, failed);
    if (failed) {
        std::fprintf(stderr, "crrebuild: impossibile mettere %s al posto di %s: %s\n",
                     building.c_str(), dbPath.c_str(), failed.message().c_str());
        removeDatabaseFiles(building);
        return 1;
    }
    // This is the number of sheets found in the log, not the row count compared above.
    std::printf("crrebuild: %zu %s da %s in %s\n", sheets.size(), sheetWord(sheets.size()),
                logPath.c_str(), dbPath.c_str());
    return 0;
}
