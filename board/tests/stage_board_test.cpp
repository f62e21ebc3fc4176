// The board's lists from a prepared journal, the stage order, and journals
// that cannot be read.
#include "board/stage_board.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "board/journal_read.h"
#include "board/tests/board_fixture.h"

namespace {

// Keeps order and duplicates, so one comparison with a vector checks which cars a list holds,
// their order, and that 101 appears twice when it came on two sheets.
std::vector<Text> cars(const std::vector<BoardLine>& lines) {
    std::vector<Text> out;
    for (const BoardLine& l : lines) out.push_back(l.car);
    return out;
}

// Like cars(), but an on-stage entry holds its car inside the start line it came from.
std::vector<Text> onStageCars(const StageBoard& b) {
    std::vector<Text> out;
    for (const OnStageCar& c : b.onStage) out.push_back(c.start.car);
    return out;
}

// Stage 3: two start sheets, a finish sheet, a repeat; stage 4 beside it.
class StageBoardTest : public ::testing::Test {
  protected:
    // GoogleTest constructs a new fixture object for each test, so a test that sends more sheets
    // through j does not add them to another test's object.
    JournalFixture j;
    // In seconds: board() adds minutes times 60 to it, and the sheets in SetUp() arrive at offsets
    // from it, 300 being five minutes.
    static constexpr int64_t kFirstStart = 100000;

    // The sheets cover one case each: 101 starts twice, 105 finishes without a start, 102 finishes
    // with no time, one start line is blank and one finish time has no car. 103, " 7" and 104 are
    // left on the stage. The finish of 103 on stage 4 must not take it off stage 3.
    void SetUp() override {
        j.start(" 3", " 1", {"101", "102", "103", " 7", "  "}, kFirstStart);
        j.start(" 3", " 2", {"104", "101"}, kFirstStart + 300);
        j.finish(" 3", " 1", {{"101", "10.25.3"}, {"105", "11.00"}, {"", "10.40.0"}, {"102", ""}},
                 kFirstStart + 600);
        // Same stage, number and cars as the first sheet, so it counts as a repeat and adds no
        // lines. The waiting time still runs from the first arrival: 31 minutes at the default
        // clock, where counting from this one would give 19.
        j.start(" 3", " 1", {"101", "102", "103", " 7", "  "}, kFirstStart + 700);  // resent
        j.finish(" 4", " 1", {{"103", "9.59"}}, kFirstStart + 800);
    }

    // Reads stage 3 alone and builds its board at a chosen clock. With the default of 31 minutes,
    // the first start sheet is 31 minutes old and the second, which came 300 seconds later, 26.
    StageBoard board(int32_t limit, int64_t minutesAfterFirstStart = 31) {
        Text stage = " 3";
        JournalView view = readJournal(j.path, &stage);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in a
        // function returning void.
        EXPECT_TRUE(view.readable) << view.problem;
        return buildStageBoard(stage, view.sheets, kFirstStart + minutesAfterFirstStart * 60,
                               limit);
    }
};

TEST_F(StageBoardTest, ListsOfAStage) {
    StageBoard b = board(30);
    // Two start sheets and one finish sheet; the resent one is not counted again.
    EXPECT_EQ(b.sheets, 3);
    // Lines follow sheet order and then their order on the sheet. The blank line is left out, and
    // 101 stays twice.
    EXPECT_EQ(cars(b.started), (std::vector<Text>{"101", "102", "103", " 7", "104", "101"}));
    EXPECT_EQ(cars(b.finished), (std::vector<Text>{"101", "105", "102"}));
    EXPECT_EQ(b.startedCars, 5u) << "cars, not lines: 101 came on two sheets";
    EXPECT_EQ(b.finishedCars, 3u);
    // Not the difference of the two counts above: 5 - 3 is 2, but 105 finished without starting,
    // so only 101 and 102 leave the stage and three cars remain.
    EXPECT_EQ(b.carsOnStage, 3u);
    ASSERT_EQ(b.finished.size(), 3u);
    EXPECT_EQ(b.finished[0].time, "10.25.3");
    // A finish line with no time still counts as a finish, which is why 102 is missing from the
    // cars on stage below.
    EXPECT_EQ(b.finished[2].time, "");
    EXPECT_EQ(b.finished[0].sheetNumber, " 1");
    EXPECT_EQ(b.finished[0].sender, "I1AR");

    // Longest first; the car typed " 7" is its own car.
    EXPECT_EQ(onStageCars(b), (std::vector<Text>{"103", " 7", "104"}));
    EXPECT_EQ(b.onStage[0].minutes, 31);
    EXPECT_EQ(b.onStage[2].minutes, 26);
    EXPECT_EQ(b.onStage[0].start.sheetNumber, " 1");

    EXPECT_EQ(cars(b.finishedWithoutStart), (std::vector<Text>{"105"}));
    // The car is marked in the finish list as well as listed apart, so both must agree.
    EXPECT_TRUE(b.finished[1].noStart);
    EXPECT_FALSE(b.finished[0].noStart);

    // A start line of blanks and a finish time with no car.
    ASSERT_EQ(b.unplaced.size(), 2u);
    EXPECT_EQ(b.unplaced[0].car, "  ");
    EXPECT_EQ(b.unplaced[0].kind, SheetKind::start);
    // Positions count from 1 and include every line of the sheet: the blank one is the fifth of
    // five.
    EXPECT_EQ(b.unplaced[0].position, 5);
    EXPECT_EQ(b.unplaced[1].time, "10.40.0");
    EXPECT_EQ(b.unplaced[1].position, 3);

    ASSERT_EQ(b.repeated.size(), 1u);
    EXPECT_EQ(b.repeated[0].kind, SheetKind::start);
    EXPECT_EQ(b.repeated[0].sheetNumber, " 1");
    // Counts the arrivals after the first, so a sheet sent twice has one repeat.
    EXPECT_EQ(b.repeated[0].repeats, 1);
    EXPECT_EQ(b.repeated[0].lastArrived, kFirstStart + 700);
    EXPECT_FALSE(b.repeated[0].numberReused);
}

TEST_F(StageBoardTest, LateOnlyPastTheLimit) {
    struct Case {
        int32_t limit;
        int64_t minutes;
        // In the order of b.onStage, which is longest on the stage first.
        std::vector<bool> late;  // 103, " 7", 104
    } cases[] = {
        {30, 31, {true, true, false}},    // 31 and 26 minutes
        {31, 31, {false, false, false}},  // exactly the limit is not past it
        {26, 31, {true, true, false}},   {25, 31, {true, true, true}},
        {0, 500, {false, false, false}},  // no limit
        {30, 0, {false, false, false}},   // a sheet from the future counts 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " at " << c.minutes);
        StageBoard b = board(c.limit, c.minutes);
        // Stops the case here if the size is wrong, since the loop below indexes three entries.
        ASSERT_EQ(b.onStage.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(b.onStage[i].late, c.late[i]) << i;
        // At minute 0 the clock stands at the first start, 300 seconds before the second sheet
        // arrived. The age of 104 would be -5 minutes and must be shown as 0.
        if (c.minutes == 0) {
            EXPECT_EQ(b.onStage[2].minutes, 0);
        }
    }
}

TEST_F(StageBoardTest, ANumberUsedAgainWithOtherCarsKeepsBothSheets) {
    // Number " 2" was already used for 104 and 101. Since the cars differ, this is a second sheet
    // and not a repeat, and 104 must stay on the stage beside 140.
    j.start(" 3", " 2", {"140"}, kFirstStart + 900);
    StageBoard b = board(30);
    EXPECT_EQ(onStageCars(b), (std::vector<Text>{"103", " 7", "104", "140"}));
    // The first entry is the resent sheet " 1" from SetUp(), the second the reused number.
    ASSERT_EQ(b.repeated.size(), 2u);
    EXPECT_TRUE(b.repeated[1].numberReused);
    EXPECT_EQ(b.repeated[1].sheetNumber, " 2");
}

TEST_F(StageBoardTest, ReadingEveryStage) {
    // A null stage asks for the sheets of all stages.
    JournalView view = readJournal(j.path, nullptr);
    ASSERT_TRUE(view.readable);
    EXPECT_EQ(view.stages, (std::vector<Text>{" 3", " 4"}));
    EXPECT_EQ(view.latestStage, " 4");
    // Five sheets were sent, but the resent one is folded into its first arrival.
    EXPECT_EQ(view.sheets.size(), 4u);
    // The sheets of both stages are passed in, so the builder itself must pick out stage 4. The
    // start of 103 on stage 3 does not count as its start here.
    StageBoard four = buildStageBoard(" 4", view.sheets, kFirstStart, 30);
    EXPECT_EQ(cars(four.finishedWithoutStart), (std::vector<Text>{"103"}));
    EXPECT_TRUE(four.onStage.empty());
}

TEST(StageOrder, NumbersByValueThenOtherTexts) {
    // Compared as text, " 10" would come before " 2". "2a" is not a number and sorts among the
    // other texts, after the empty one.
    std::vector<Text> stages = {" 10", "X", " 2", "-1", " 0", "2a", ""};
    std::sort(stages.begin(), stages.end(), stageBefore);
    EXPECT_EQ(stages, (std::vector<Text>{"-1", " 0", " 2", " 10", "", "2a", "X"}));
    // Padding does not matter, but "03" is not " 3" although the values are equal, and a part of a
    // longer number does not match.
    EXPECT_TRUE(stageNamed(" 3", "3"));
    EXPECT_TRUE(stageNamed(" 3", " 3"));
    EXPECT_TRUE(stageNamed("-3", "-3"));
    EXPECT_FALSE(stageNamed(" 3", "03"));
    EXPECT_FALSE(stageNamed(" 31", "3"));
}

// Each sheet comes as recorded, with nothing left from the sheet read before
// it: of the whole journal and of one stage.
TEST(JournalReading, EachSheetAsRecorded) {
    JournalFixture j;
    j.start(" 3", " 1", {"101", "102"}, 1000);
    j.start(" 3", " 1", {"101", "102"}, 1100);  // again, the same
    j.finish(" 3", "X", {{"101", "10.00.0"}}, 1200);
    // Lies between two sheets of stage 3, so reading one stage must skip it without carrying its
    // sender or cars into the next sheet.
    j.start(" 4", " 5", {"7"}, 1300, "I2PA");
    j.finish(" 3", " 2", {{"102", "9.00.0"}, {"103", "9.30.0"}, {"  ", "1.00.0"}}, 1400);
    struct Sheet {
        SheetKind kind;
        Text stage, number, sender;
        int64_t arrived, lastArrived;
        int32_t repeats;
        // None where the number is not numeric, as with "X".
        std::optional<int32_t> numberValue;
        std::vector<Text> cars;
    } all[] = {
        {SheetKind::start, " 3", " 1", "I1PA", 1000, 1100, 1, 1, {"101", "102"}},
        {SheetKind::finish, " 3", "X", "I1AR", 1200, 1200, 0, std::nullopt, {"101"}},
        {SheetKind::start, " 4", " 5", "I2PA", 1300, 1300, 0, 5, {"7"}},
        {SheetKind::finish, " 3", " 2", "I1AR", 1400, 1400, 0, 2, {"102", "103", "  "}},
    };
    const Text three = " 3";
    // The cast gives both list elements one type; a bare nullptr beside a pointer would not let
    // the list's type be deduced.
    for (const Text* stage : {static_cast<const Text*>(nullptr), &three}) {
        SCOPED_TRACE(stage ? "one stage" : "every stage");
        JournalView view = readJournal(j.path, stage);
        ASSERT_TRUE(view.readable);
        std::vector<const Sheet*> expected;
        for (const Sheet& e : all) {
            // For stage 3 this leaves the first, second and fourth sheet, still in journal order.
            if (!stage || e.stage == *stage) expected.push_back(&e);
        }
        ASSERT_EQ(view.sheets.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const JournalSheet& got = view.sheets[i];
            const Sheet& e = *expected[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(got.kind, e.kind);
            EXPECT_EQ(got.stage, e.stage);
            EXPECT_EQ(got.number, e.number);
            EXPECT_EQ(got.sender, e.sender);
            EXPECT_EQ(got.arrived, e.arrived);
            EXPECT_EQ(got.lastArrived, e.lastArrived);
            EXPECT_EQ(got.repeats, e.repeats);
            EXPECT_EQ(got.numberValue, e.numberValue);
            std::vector<Text> cars;
            // The blank car "  " is expected here too: the reader hands over such lines, and the
            // board sorts them out as unplaced.
            for (const JournalLine& l : got.lines) cars.push_back(l.car);
            EXPECT_EQ(cars, e.cars);
        }
    }
}

TEST(JournalReading, WhatCannotBeReadIsSaidNeverCrashes) {
    ScratchDir dir;
    std::string garbage = dir.file("garbage.db");
    // The temporary stream is destroyed at the end of the statement, so the bytes are in the file
    // before it is read.
    std::ofstream(garbage) << std::string(5000, 'x');
    std::string foreign = dir.file("foreign.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    // A valid SQLite database that even has a table named sheet, but not the journal's columns:
    // the name alone must not be enough.
    sqlite3_exec(db, "CREATE TABLE sheet(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::string empty = dir.file("empty.db");
    // Braces are needed: with parentheses this would declare a variable named empty instead of
    // creating the file. SQLite takes a file of zero bytes as an empty database, so it reads as a
    // journal without sheets.
    std::ofstream{empty};

    struct Case {
        std::string path;
        bool readable;
        Text problem;
    };
    std::vector<Case> cases = {
        {dir.file("missing.db"), false, "ARCHIVIO " + dir.file("missing.db") + " NON TROVATO"},
        {dir.path.string(), false, "ARCHIVIO " + dir.path.string() + " NON E' UN FILE REGOLARE"},
        {garbage, false, "ARCHIVIO " + garbage + " ILLEGGIBILE (file is not a database)"},
        {foreign, false, "IL FILE " + foreign + " NON E' UN ARCHIVIO DEI RISULTATI"},
        {empty, true, ""},
    };
#ifndef _WIN32
    std::string fifo = dir.file("fifo.db");  // opened, it would wait for a writer for ever
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, false, "ARCHIVIO " + fifo + " NON E' UN FILE REGOLARE"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Text stage = " 3";
        // The answer must be the same whether all stages or a single one is asked for.
        for (const Text* asked : {static_cast<const Text*>(nullptr), &stage}) {
            JournalView view = readJournal(c.path, asked);
            EXPECT_EQ(view.readable, c.readable);
            EXPECT_EQ(view.problem, c.problem);
            EXPECT_TRUE(view.stages.empty());
            EXPECT_TRUE(view.sheets.empty());
        }
    }
}

TEST(JournalReading, AJournalCutShortIsReportedNotRead) {
    JournalFixture j;
    // Each n gives a number of its own, so no sheet is a repeat and the file grows large enough
    // for the cut to take away real content.
    for (int n = 0; n < 400; ++n) {
        j.start(" " + std::to_string(n % 20), " " + std::to_string(n), {"1", "2", "3", "4", "5"},
                n);
    }
    // Closed first, so that the file is not cut under an open journal.
    journalClose();
    std::filesystem::resize_file(j.path, std::filesystem::file_size(j.path) / 2);
    JournalView view = readJournal(j.path, nullptr);
    EXPECT_FALSE(view.readable);
    // Only the fixed word is looked for; the wording of the SQLite error after it is left open.
    EXPECT_NE(view.problem.find("ILLEGGIBILE"), Text::npos) << view.problem;
    // Sheets read before the damage was met must not be returned as if they were the whole
    // journal.
    EXPECT_TRUE(view.sheets.empty());
}

TEST(JournalReading, TheReaderChangesNothing) {
    JournalFixture j;
    j.start(" 3", " 1", {"1"}, 10);
    journalClose();
    // Without write permission, a reader that needs to write would fail here. The file time is
    // taken afterwards, so it can differ only through the read.
    std::filesystem::permissions(
        j.path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    auto before = std::filesystem::last_write_time(j.path);
    JournalView view = readJournal(j.path, nullptr);
    EXPECT_TRUE(view.readable) << view.problem;
    EXPECT_EQ(view.sheets.size(), 1u);
    EXPECT_EQ(std::filesystem::last_write_time(j.path), before);
}

}  // namespace
