// The journal read in ranges of sheet ids, on threads side by side.
#include "board/journal_parts.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "board/journal_read.h"

namespace {

constexpr unsigned kMostParts = 16;

// Two lookups at the ends of the table (min and max together would walk it).
const char* const kIdsSql = "SELECT (SELECT min(id) FROM sheet), (SELECT max(id) FROM sheet)";
// The last sheet the reading sees, as each part's connection must see it
// too: the same journal, not one put in its place in between.
const char* const kLastSql = "SELECT arrived, stageText, sender FROM sheet WHERE id = ?1";

struct LastSheet {
    bool found = false;
    int64_t arrived = 0;
    std::string stage, sender;
    bool operator==(const LastSheet&) const = default;
};

std::string columnString(sqlite3_stmt* s, int column) {
    const unsigned char* bytes = sqlite3_column_text(s, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<size_t>(sqlite3_column_bytes(s, column)))
                 : std::string();
}

bool lastSheet(sqlite3* db, int64_t id, LastSheet& last) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, kLastSql, -1, &s, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_int64(s, 1, id);
    int rc = sqlite3_step(s);
    last = LastSheet{};
    if (rc == SQLITE_ROW) {
        last.found = true;
        last.arrived = sqlite3_column_int64(s, 0);
        last.stage = columnString(s, 1);
        last.sender = columnString(s, 2);
    }
    sqlite3_finalize(s);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// The ids of the sheets the reading sees; false when there is none.
bool sheetIds(sqlite3* db, SheetIds& ids, bool& failed) {
    sqlite3_stmt* s = nullptr;
    failed = true;
    if (sqlite3_prepare_v2(db, kIdsSql, -1, &s, nullptr) != SQLITE_OK) return false;
    bool any = false;
    if (sqlite3_step(s) == SQLITE_ROW) {
        failed = false;
        any = sqlite3_column_type(s, 1) == SQLITE_INTEGER;
        ids.first = sqlite3_column_int64(s, 0);
        ids.last = sqlite3_column_int64(s, 1);
    }
    sqlite3_finalize(s);
    return any;
}

}  // namespace

unsigned readingParts() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min(cores, kMostParts);
}

size_t readInParts(const std::string& path, sqlite3* db, unsigned parts, int64_t leastPerPart,
                   const PartReader& read) {
    SheetIds all;
    bool failed = false;
    if (!sheetIds(db, all, failed)) {
        if (failed) return 0;
        return read(db, 0, SheetIds{}) ? 1 : 0;  // no sheet yet
    }
    int64_t span = all.last - all.first + 1;
    int64_t least = std::max<int64_t>(1, leastPerPart);
    auto count = static_cast<size_t>(
        std::clamp<int64_t>(span / least, 1, static_cast<int64_t>(std::max(1u, parts))));
    std::vector<SheetIds> ranges(count);
    for (size_t k = 0; k < count; ++k) {
        ranges[k].first = all.first + span * static_cast<int64_t>(k) / static_cast<int64_t>(count);
        ranges[k].last =
            all.first + span * static_cast<int64_t>(k + 1) / static_cast<int64_t>(count) - 1;
    }
    LastSheet last;
    if (count > 1 && !lastSheet(db, all.last, last)) return 0;

    // Parts 1 on, each on a thread and connection of its own; part 0 here.
    std::vector<char> done(count, 0);
    std::vector<std::thread> pool;
    for (size_t k = 1; k < count; ++k) {
        try {
            pool.emplace_back([&, k] {
                JournalView v = readJournalThen(path, [&](sqlite3* on, const JournalView&) {
                    LastSheet seen;
                    return lastSheet(on, all.last, seen) && seen == last && read(on, k, ranges[k]);
                });
                done[k] = v.readable ? 1 : 0;
            });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the rest is read here
        }
    }
    bool ok = read(db, 0, ranges[0]);
    for (std::thread& t : pool) t.join();
    for (size_t k = 1; ok && k < count; ++k) {
        if (!done[k]) ok = read(db, k, ranges[k]);
    }
    return ok ? count : 0;
}

void runSideBySide(size_t count, size_t threads, const std::function<void(size_t)>& task) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < count; i = next++) task(i);
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < std::min(threads, count); ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& t : pool) t.join();
}
