// The journal read in parts side by side: every sheet the reading sees read
// once, in order; none it does not see; a part that cannot be read on its
// own connection read again on the reading's.
#include "board/journal_parts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "board/journal_read.h"
#include "board/tests/board_fixture.h"

namespace {

// The ids of the sheets of each part, as its reader found them.
struct PartsSeen {
    std::mutex lock;
    std::vector<std::vector<int64_t>> ids = std::vector<std::vector<int64_t>>(16);
    std::vector<sqlite3*> on = std::vector<sqlite3*>(16, nullptr);

    bool read(sqlite3* db, size_t part, SheetIds range) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id FROM sheet WHERE id BETWEEN ?1 AND ?2 ORDER BY id",
                               -1, &s, nullptr) != SQLITE_OK) {
            return false;
        }
        sqlite3_bind_int64(s, 1, range.first);
        sqlite3_bind_int64(s, 2, range.last);
        std::vector<int64_t> got;
        while (sqlite3_step(s) == SQLITE_ROW) got.push_back(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        std::lock_guard<std::mutex> hold(lock);
        ids[part] = got;  // afresh when read again
        on[part] = db;
        return true;
    }

    std::vector<int64_t> inOrder(size_t parts) {
        std::vector<int64_t> all;
        for (size_t k = 0; k < parts; ++k) all.insert(all.end(), ids[k].begin(), ids[k].end());
        return all;
    }
};

std::vector<int64_t> upTo(int64_t n) {
    std::vector<int64_t> v;
    for (int64_t i = 1; i <= n; ++i) v.push_back(i);
    return v;
}

void recordSheets(JournalFixture& j, int count, int64_t arrived) {
    for (int n = 1; n <= count; ++n) {
        j.start(" 1", " " + std::to_string(n), {std::to_string(n)}, arrived + n);
    }
}

TEST(JournalParts, EverySheetOnceInOrder) {
    struct Case {
        int sheets;
        unsigned parts;
        int64_t least;
        size_t expected;  // parts read
    } cases[] = {
        {0, 4, 1, 1},  {1, 4, 1, 1},     {7, 3, 1, 3},  {20, 8, 1, 8},
        {20, 8, 5, 4}, {20, 8, 4096, 1}, {20, 1, 1, 1}, {9, 16, 1, 9},
    };
    for (const Case& c : cases) {
        JournalFixture j;
        recordSheets(j, c.sheets, 1000);
        PartsSeen seen;
        size_t read = 0;
        JournalView v = readJournalThen(j.path, [&](sqlite3* db, const JournalView&) {
            read = readInParts(
                j.path, db, c.parts, c.least,
                [&](sqlite3* on, size_t k, SheetIds ids) { return seen.read(on, k, ids); });
            return read > 0;
        });
        ASSERT_TRUE(v.readable) << v.problem;
        EXPECT_EQ(read, c.expected) << c.sheets << " sheets, " << c.parts << " parts";
        EXPECT_EQ(seen.inOrder(read), upTo(c.sheets)) << c.sheets << " sheets";
    }
}

TEST(JournalParts, NothingTheReadingDoesNotSee) {
    JournalFixture j;
    recordSheets(j, 12, 1000);
    auto readAll = [&](PartsSeen& seen, const std::function<void()>& meanwhile) {
        size_t read = 0;
        sqlite3* reading = nullptr;
        JournalView v = readJournalThen(j.path, [&](sqlite3* db, const JournalView&) {
            reading = db;
            meanwhile();
            read = readInParts(j.path, db, 4, 1, [&](sqlite3* on, size_t k, SheetIds ids) {
                return seen.read(on, k, ids);
            });
            return read > 0;
        });
        EXPECT_TRUE(v.readable) << v.problem;
        EXPECT_EQ(read, 4u);
        return reading;
    };
    // A sheet recorded while the reading is open is in no part.
    PartsSeen seen;
    readAll(seen, [&] { j.start(" 1", " 13", {"13"}, 2000); });
    EXPECT_EQ(seen.inOrder(4), upTo(12));

#ifndef _WIN32
    // Another journal put in the journal's place while it is read (Windows
    // replaces no file that is open): the parts that meet it are read again
    // on the reading's connection.
    journalClose();
    std::string other = j.dir.file("other.db");
    ASSERT_TRUE(journalOpen(other.c_str()));
    for (int n = 1; n <= 30; ++n) j.start(" 2", " " + std::to_string(n), {"9"}, 5000 + n);
    journalClose();
    PartsSeen again;
    sqlite3* reading =
        readAll(again, [&] { EXPECT_EQ(std::rename(other.c_str(), j.path.c_str()), 0); });
    EXPECT_EQ(again.inOrder(4), upTo(13));
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(again.on[k], reading) << "part " << k;
#endif
}

TEST(JournalParts, APartThatFailsEverywhereFailsTheReading) {
    JournalFixture j;
    recordSheets(j, 10, 1000);
    JournalView v = readJournalThen(j.path, [&](sqlite3* db, const JournalView&) {
        return readInParts(j.path, db, 4, 1, [&](sqlite3*, size_t k, SheetIds) { return k != 2; }) >
               0;
    });
    EXPECT_FALSE(v.readable);
}

TEST(JournalParts, RunSideBySideRunsEveryTaskOnce) {
    for (size_t threads : {size_t{0}, size_t{1}, size_t{3}, size_t{32}}) {
        std::vector<int> runs(20, 0);
        std::mutex lock;
        runSideBySide(runs.size(), threads, [&](size_t i) {
            std::lock_guard<std::mutex> hold(lock);
            ++runs[i];
        });
        EXPECT_EQ(runs, std::vector<int>(20, 1)) << threads << " threads";
    }
}

}  // namespace
