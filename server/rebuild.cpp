// Rebuilding the results journal from the log.
#include "server/rebuild.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "server/journal.h"
#include "server/log.h"
#include "server/log_blocks.h"

namespace {

// Turns the log text into a list of sheets and writes them to a fresh journal under a temporary
// name, which is renamed over the target only once it is complete. Arguments, the log and the
// state of the existing journal are checked first, so a refusal there happens before anything is
// built. The helpers report by bool and a message text, and runRebuild turns these into standard
// error output and an exit status.
constexpr const char* kUsage = "usage: crrebuild [--log FILE] [--db FILE] [--replace]\n";
constexpr size_t kSheetsPerTransaction = 1000;

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

void removeDatabaseFiles(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

bool readWhole(const std::string& path, Text& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    // Only the input stream is tested: an empty log sets the fail bit on content, not on in, and
    // so gives empty bytes and true.
    return !in.bad();
}

// True when no other program has the journal at path open: leaving WAL mode
// needs every other connection closed. A file that is no database at all is
// taken as not in use.
bool notInUse(const std::string& path, std::string& why) {
    sqlite3* db = nullptr;
    bool free = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // Leaving WAL also moves what the -wal file holds into the main file, so the old journal
        // is whole without its side files.
        int rc = sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        // The low byte is the primary result code, so extended forms of busy and locked are
        // matched too.
        int code = sqlite3_errcode(db) & 0xff;
        free = rc == SQLITE_OK || (code != SQLITE_BUSY && code != SQLITE_LOCKED);
        if (!free) why = sqlite3_errmsg(db);
    } else {
        free = true;
    }
    // SQLite can hand back a handle even when the open fails, so it is closed on both paths.
    sqlite3_close(db);
    return free;
}

// Records the sheets into a new journal at path. False with a message.
bool makeJournal(const std::string& path, const std::vector<LoggedSheet>& sheets,
                 std::string& why) {
    // Leftovers of an interrupted run go first, or the new sheets would be added to old ones.
    removeDatabaseFiles(path);
    if (!journalOpen(path.c_str())) {
        why = journalError();
        return false;
    }
    bool ok = true;
    // Sheets go in by batches: 2500 make passes of 1000, 1000 and 500. With no sheets the loop is
    // skipped and an empty journal still results.
    for (size_t first = 0; ok && first < sheets.size(); first += kSheetsPerTransaction) {
        journalBeginPass();
        for (size_t i = first; ok && i < sheets.size() && i < first + kSheetsPerTransaction; ++i) {
            ok = journalSheet(sheets[i].sheet, sheets[i].arrived);
        }
        // journalEndPass stands first so that a begun pass is ended even after a sheet failed.
        ok = journalEndPass() && ok;
    }
    // The message is fetched before journalClose and the removal that follow.
    if (!ok) why = journalError();
    journalClose();
    if (!ok) removeDatabaseFiles(path);
    return ok;
}

}  // namespace

int runRebuild(int argc, const char* const* argv) {
    std::string logPath = kLogFile;
    std::string dbPath = kJournalFile;
    bool replace = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value fails this test and ends in the usage message.
        if ((arg == "--log" || arg == "--db") && i + 1 < argc) {
            (arg == "--log" ? logPath : dbPath) = argv[++i];
        } else if (arg == "--replace") {
            replace = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    Text log;
    if (!readWhole(logPath, log)) {
        std::fprintf(stderr, "crrebuild: cannot read %s: %s\n", logPath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const bool replacing = exists(dbPath);
    if (replacing && !replace) {
        std::fprintf(stderr, "crrebuild: %s exists; give --replace to replace it\n",
                     dbPath.c_str());
        return 1;
    }
    std::string why;
    if (replacing && !notInUse(dbPath, why)) {
        std::fprintf(stderr, "crrebuild: %s is in use (%s): stop crbase and crboard first\n",
                     dbPath.c_str(), why.c_str());
        return 1;
    }

    const std::vector<LoggedSheet> sheets = sheetsInLog(log);
    // Kept in the target's directory, so the rename stays within one file system.
    const std::string building = dbPath + ".rebuilding";
    if (!makeJournal(building, sheets, why)) {
        std::fprintf(stderr, "crrebuild: cannot make %s: %s\n", building.c_str(), why.c_str());
        return 1;
    }
    if (replacing) {
        // SQLite finds side files by name, so old ones left here would be taken as belonging to
        // the new journal.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((dbPath + suffix).c_str());
    }
    // std::filesystem: a rename over the old file on Windows too.
    std::error_code failed;
    std::filesystem::rename(building, dbPath, failed);
    if (failed) {
        std::fprintf(stderr, "crrebuild: cannot put %s in place of %s: %s\n", building.c_str(),
                     dbPath.c_str(), failed.message().c_str());
        removeDatabaseFiles(building);
        return 1;
    }
    std::printf("crrebuild: %zu sheet%s from %s into %s\n", sheets.size(),
                sheets.size() == 1 ? "" : "s", logPath.c_str(), dbPath.c_str());
    return 0;
}
