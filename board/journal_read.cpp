// The journal read-only through SQLite: one connection per reading, one read
// transaction, bound parameters only.
#include "board/journal_read.h"

#include <sqlite3.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <winsock_base.h>
#endif

#include <algorithm>
#include <functional>
#include <optional>

#include "board/office_read.h"
#include "console/cp437.h"
#include "server/journal.h"

namespace {

constexpr int kBusyMilliseconds = 200;
constexpr int64_t kBoardLayout = 2;  // the journal's layout (PRAGMA user_version) read here

// A reading passes over its pages about once: a small cache of its own is
// enough, and leaves little behind when it closes.
const char* const kCacheSql = "PRAGMA cache_size=-512";
// The stages one by one, each the first stage text after the one before: a
// seek in sheetByKey per stage instead of a walk through every sheet.
const char* const kFirstStageSql = "SELECT min(stageText) FROM sheet";
const char* const kNextStageSql = "SELECT min(stageText) FROM sheet WHERE stageText > ?1";
const char* const kLatestSql = "SELECT stageText FROM sheet ORDER BY id DESC LIMIT 1";
// Every sheet with its lines, in one pass: a sheet without lines comes once
// with NULL line columns. Of one stage, the stage column is left out: it is
// the one bound.
const char* const kSheetsWithLines =
    "SELECT s.id, s.kind, s.numberText, s.sender, s.arrived, s.lastArrived, s.repeats,"
    " s.numberReused, s.number, l.position, l.car, l.time, s.stageText"
    " FROM sheet s LEFT JOIN line l ON l.sheet = s.id ORDER BY s.id, l.position";
const char* const kStageSheetsWithLines =
    "SELECT s.id, s.kind, s.numberText, s.sender, s.arrived, s.lastArrived, s.repeats,"
    " s.numberReused, s.number, l.position, l.car, l.time"
    " FROM sheet s LEFT JOIN line l ON l.sheet = s.id WHERE s.stageText = ?1"
    " ORDER BY s.id, l.position";
constexpr int kLineColumn = 9;    // position, car, time
constexpr int kStageColumn = 12;  // of the whole journal's query

// A text column (UTF-8, each glyph a code page 437 byte) as its received
// bytes, into `t`.
void columnText(sqlite3_stmt* s, int column, Text& t) {
    const unsigned char* bytes = sqlite3_column_text(s, column);
    int size = sqlite3_column_bytes(s, column);
    if (!bytes || size <= 0) {
        t.clear();
        return;
    }
    const char* utf8 = reinterpret_cast<const char*>(bytes);
    for (int i = 0; i < size; ++i) {
        if (bytes[i] < 32 || bytes[i] >= 127) {
            t = cp437FromUtf8(std::string(utf8, static_cast<size_t>(size)));
            return;
        }
    }
    t.assign(utf8, static_cast<size_t>(size));  // printable ASCII is its own code
}

Text columnText(sqlite3_stmt* s, int column) {
    Text t;
    columnText(s, column, t);
    return t;
}

// The text as the statement's one parameter.
bool bindText(sqlite3_stmt* s, const std::string& utf8) {
    return sqlite3_bind_text(s, 1, utf8.c_str(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

// A sheet from the columns the sheet queries begin with (id, kind,
// numberText, sender, arrived, lastArrived, repeats, numberReused, number),
// without its lines and its stage.
void sheetOf(sqlite3_stmt* s, JournalSheet& sheet) {
    const unsigned char* kind = sqlite3_column_text(s, 1);
    sheet.kind = kind && kind[0] == 'A' ? SheetKind::finish : SheetKind::start;
    columnText(s, 2, sheet.number);
    columnText(s, 3, sheet.sender);
    sheet.arrived = sqlite3_column_int64(s, 4);
    sheet.lastArrived = sqlite3_column_int64(s, 5);
    sheet.repeats = sqlite3_column_int(s, 6);
    sheet.numberReused = sqlite3_column_int(s, 7) != 0;
    sheet.numberValue.reset();
    if (sqlite3_column_type(s, 8) == SQLITE_INTEGER) sheet.numberValue = sqlite3_column_int(s, 8);
    sheet.lines.clear();
}

// A car line from its position, car and time.
JournalLine lineOf(sqlite3_stmt* s) {
    return JournalLine{static_cast<int16_t>(sqlite3_column_int(s, kLineColumn)),
                       columnText(s, kLineColumn + 1), columnText(s, kLineColumn + 2)};
}

// A connection and whatever went wrong on it.
struct Reading {
    sqlite3* db = nullptr;
    JournalView view;
    ~Reading() { sqlite3_close(db); }

    bool fail(const std::string& path) {
        view.readable = false;
        view.problem = "ARCHIVIO " + path + " ILLEGGIBILE (" +
                       (db ? sqlite3_errmsg(db) : "memoria insufficiente") + ")";
        return false;
    }
};

std::optional<int64_t> pragmaNumber(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    std::optional<int64_t> value;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        value = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
    return value;
}

bool readStages(Reading& r) {
    sqlite3_stmt* first = nullptr;
    sqlite3_stmt* next = nullptr;
    bool ok = sqlite3_prepare_v2(r.db, kFirstStageSql, -1, &first, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(r.db, kNextStageSql, -1, &next, nullptr) == SQLITE_OK;
    sqlite3_stmt* s = first;
    while (ok) {
        ok = sqlite3_step(s) == SQLITE_ROW;
        if (!ok || sqlite3_column_type(s, 0) == SQLITE_NULL) break;  // no stage after
        std::string utf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                         static_cast<size_t>(sqlite3_column_bytes(s, 0)));
        r.view.stages.push_back(cp437FromUtf8(utf8));
        sqlite3_reset(next);
        ok = bindText(next, utf8);
        s = next;
    }
    sqlite3_finalize(first);
    sqlite3_finalize(next);
    if (!ok) return false;
    std::sort(r.view.stages.begin(), r.view.stages.end(), stageBefore);
    if (sqlite3_prepare_v2(r.db, kLatestSql, -1, &s, nullptr) != SQLITE_OK) return false;
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) r.view.latestStage = columnText(s, 0);
    sqlite3_finalize(s);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// The sheets in order of id, each with its lines, handed over one by one
// (the one sheet read into again); `stage`, when given, is their stage.
bool readSheetsOf(sqlite3_stmt* s, const Text* stage,
                  const std::function<void(const JournalSheet&)>& each) {
    JournalSheet sheet;
    bool any = false;
    int64_t last = 0;
    int rc;
    if (stage) sheet.stage = *stage;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        int64_t id = sqlite3_column_int64(s, 0);
        if (!any || id != last) {
            if (any) each(sheet);
            any = true;
            last = id;
            sheetOf(s, sheet);
            if (!stage) columnText(s, kStageColumn, sheet.stage);
        }
        if (sqlite3_column_type(s, kLineColumn) != SQLITE_NULL) sheet.lines.push_back(lineOf(s));
    }
    if (any && rc == SQLITE_DONE) each(sheet);
    return rc == SQLITE_DONE;
}

bool readSheets(Reading& r, const Text* stage) {
    auto keep = [&r](const JournalSheet& sheet) { r.view.sheets.push_back(sheet); };
    if (stage) return StageSheets(r.db).read(*stage, keep);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(r.db, kSheetsWithLines, -1, &s, nullptr) != SQLITE_OK) return false;
    bool ok = readSheetsOf(s, nullptr, keep);
    sqlite3_finalize(s);
    return ok;
}

// The reading readJournal and readJournalThen share: the stages, then the
// sheets of `stage` (of every stage when all), then `more`.
JournalView readWith(const std::string& path, const Text* stage, bool sheets,
                     const JournalReader* more) {
    Reading r;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        r.view.problem = "ARCHIVIO " + path + " NON TROVATO";
        return r.view;
    }
    if (!S_ISREG(info.st_mode)) {  // a folder, or a FIFO that would never be read to its end
        r.view.problem = "ARCHIVIO " + path + " NON E' UN FILE REGOLARE";
        return r.view;
    }
    if (sqlite3_open_v2(path.c_str(), &r.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        r.fail(path);
        return r.view;
    }
    sqlite3_busy_timeout(r.db, kBusyMilliseconds);
    sqlite3_exec(r.db, kCacheSql, nullptr, nullptr, nullptr);

    if (sqlite3_exec(r.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        r.fail(path);
        return r.view;
    }
    std::optional<int64_t> id = pragmaNumber(r.db, "PRAGMA application_id");
    std::optional<int64_t> objects = pragmaNumber(r.db, "SELECT count(*) FROM sqlite_schema");
    std::optional<int64_t> layout = pragmaNumber(r.db, "PRAGMA user_version");
    if (!id || !objects || !layout) {
        r.fail(path);
    } else if (*id == 0 && *objects == 0) {
        r.view.readable = true;  // created, nothing written yet
    } else if (*id != kJournalApplicationId) {
        r.view.problem = "IL FILE " + path + " NON E' UN ARCHIVIO DEI RISULTATI";
    } else if (*layout < kBoardLayout) {
        r.view.problem =
            "ARCHIVIO " + path + " NEL FORMATO PRECEDENTE: crbase LO AGGIORNA QUANDO LO APRE";
    } else if (*layout > kBoardLayout) {
        r.view.problem = "ARCHIVIO " + path + " DI UNA VERSIONE PIU' RECENTE DI crboard";
    } else if (readStages(r) && (!sheets || readSheets(r, stage)) &&
               (!more || (*more)(r.db, r.view))) {
        r.view.readable = true;
    } else {
        r.fail(path);
    }
    sqlite3_exec(r.db, "COMMIT", nullptr, nullptr, nullptr);
    if (!r.view.readable) {
        r.view.stages.clear();
        r.view.sheets.clear();
    }
    return r.view;
}

}  // namespace

StageSheets::StageSheets(sqlite3* db) {
    if (sqlite3_prepare_v2(db, kStageSheetsWithLines, -1, &query_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(query_);
        query_ = nullptr;
    }
}

StageSheets::~StageSheets() {
    sqlite3_finalize(query_);
}

bool StageSheets::read(const Text& stage, const std::function<void(const JournalSheet&)>& each) {
    if (!query_) return false;
    sqlite3_reset(query_);
    if (!bindText(query_, cp437Display(stage, true))) return false;
    bool ok = readSheetsOf(query_, &stage, each);
    sqlite3_reset(query_);  // done with until the next stage
    return ok;
}

JournalView readJournal(const std::string& path, const Text* stage) {
    return readWith(path, stage, true, nullptr);
}

JournalView readJournalThen(const std::string& path, const JournalReader& more) {
    return readWith(path, nullptr, false, &more);
}

std::optional<int64_t> controlNumber(const Text& t) {
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == ' ' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size() || t.size() - i > 9) return std::nullopt;
    int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        value = value * 10 + (t[i] - '0');
    }
    return negative ? -value : value;
}

bool stageBefore(const Text& a, const Text& b) {
    std::optional<int64_t> x = controlNumber(a), y = controlNumber(b);
    if (x && y) return *x != *y ? *x < *y : a < b;
    if (x || y) return x.has_value();
    return a < b;
}

bool stageNamed(const Text& stage, const std::string& name) {
    return stage == name || stage == " " + name;
}

const Text* namedStage(const std::vector<Text>& stages, const std::string& name) {
    for (const Text& s : stages) {
        if (s == name) return &s;
    }
    for (const Text& s : stages) {
        if (stageNamed(s, name)) return &s;
    }
    return nullptr;
}

namespace {

FileStamp stampOf(const std::string& path) {
    struct stat info {};
    FileStamp f;
    if (stat(path.c_str(), &info) != 0) return f;
    f.present = true;
    f.device = static_cast<uint64_t>(info.st_dev);
    f.inode = static_cast<uint64_t>(info.st_ino);
    f.size = static_cast<int64_t>(info.st_size);
#ifdef _WIN32
    // stat gives whole seconds on Windows: the write time in its own 100 ns steps.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        f.modified = ((static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                      data.ftLastWriteTime.dwLowDateTime) *
                     100;
    } else {
        f.modified = static_cast<int64_t>(info.st_mtime) * 1000000000;
    }
#else
    f.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
#endif
    return f;
}

}  // namespace

JournalStamp journalStamp(const std::string& path) {
    std::string office = officeBeside(path);
    return JournalStamp{
        {stampOf(path), stampOf(path + "-wal"), stampOf(office), stampOf(office + "-wal")}};
}
