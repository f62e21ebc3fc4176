// The results journal: what a sequence of decoded sheets leaves in results.db,
// repeats, failures to open or write, and readers beside the writer.
#include "server/journal.h"
#include "server/tests/journal_query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/sheet_lines.h"

namespace {

const char* const kSheets =
    "SELECT kind, stage, number, sender, arrived, lastArrived, repeats, numberReused"
    " FROM sheet ORDER BY id";
const char* const kLines = "SELECT sheet, position, car, time FROM line ORDER BY sheet, position";

class JournalTest : public ::testing::Test {
  protected:
    ScratchDir dir;
    std::string path = dir.file("results.db");
    void TearDown() override { journalClose(); }
};

TEST_F(JournalTest, RecordsStartFinishRepeatAndShiftedLineAsReceived) {
    ASSERT_TRUE(journalOpen(path.c_str()));
    EXPECT_FALSE(journalFailed());

    // Start of stage 3; a car number with letters and code page 437 bytes, and
    // one that reads like SQL: both are data.
    ReceivedSheet start =
        decodedSheet("I1PA", SheetKind::start, " 3", " 1",
                     {{"101", ""}, {"", ""}, {"7B\x82\xff", ""}, {"1'); DROP TABLE sheet;--", ""}});
    // A start sheet never keeps times, even stale ones left in the record.
    start.times[0] = "stale";
    EXPECT_TRUE(journalSheet(start, 1000));
    // The finish: car 101 with its time, a line with a time and no car.
    EXPECT_TRUE(journalSheet(
        decodedSheet("I1AR", SheetKind::finish, " 3", " 1", {{"101", "10.25.3"}, {"", "10.40.0"}}),
        1600));
    // The start control resends after a lost acknowledgement.
    EXPECT_TRUE(journalSheet(
        decodedSheet("I1PA", SheetKind::start, " 3", " 1",
                     {{"101", ""}, {"", ""}, {"7B\x82\xff", ""}, {"1'); DROP TABLE sheet;--", ""}}),
        1700));
    // A "[" typed into a time moves every later field one place on; time 5
    // takes the rest of the line.
    EXPECT_TRUE(journalSheet(
        decodedSheet("I1AR", SheetKind::finish, " 3", " 2",
                     {{"102", "11[05"}, {"", ""}, {"", ""}, {"", ""}, {"105", "12.00"}}),
        1800));
    EXPECT_FALSE(journalFailed());

    EXPECT_EQ(query(path, kSheets), (Rows{{"P", " 3", " 1", "I1PA", "1000", "1700", "1", "0"},
                                          {"A", " 3", " 1", "I1AR", "1600", "1600", "0", "0"},
                                          {"A", " 3", " 2", "I1AR", "1800", "1800", "0", "0"}}));
    EXPECT_EQ(query(path, kLines), (Rows{{"1", "1", "101", ""},
                                         {"1", "3", "7B\x82\xff", ""},
                                         {"1", "4", "1'); DROP TABLE sheet;--", ""},
                                         {"2", "1", "101", "10.25.3"},
                                         {"2", "2", "", "10.40.0"},
                                         {"3", "1", "102", "11"},
                                         {"3", "2", "05", ""},
                                         {"3", "5", "", "105[12.00"}}));
    EXPECT_EQ(query(path, "PRAGMA journal_mode"), (Rows{{"wal"}}));
}

TEST_F(JournalTest, SameNumberWithOtherLinesIsASheetOfItsOwn) {
    // A control restarted mid-stage numbers its sheets from 1 again.
    ASSERT_TRUE(journalOpen(path.c_str()));
    EXPECT_TRUE(
        journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {{"101", ""}}), 10));
    EXPECT_TRUE(
        journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {{"140", ""}}), 20));
    // Same number from another control, another stage or of the other kind:
    // no relation at all.
    EXPECT_TRUE(
        journalSheet(decodedSheet("I1PB", SheetKind::start, " 3", " 1", {{"101", ""}}), 30));
    EXPECT_TRUE(
        journalSheet(decodedSheet("I1PA", SheetKind::start, " 4", " 1", {{"101", ""}}), 40));
    EXPECT_TRUE(
        journalSheet(decodedSheet("I1PA", SheetKind::finish, " 3", " 1", {{"101", ""}}), 50));
    // The restarted control's sheet resent: a repeat of the second one.
    EXPECT_TRUE(
        journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {{"140", ""}}), 60));

    EXPECT_EQ(query(path,
                    "SELECT sender, stage, kind, repeats, numberReused FROM sheet"
                    " ORDER BY id"),
              (Rows{{"I1PA", " 3", "P", "0", "0"},
                    {"I1PA", " 3", "P", "1", "1"},
                    {"I1PB", " 3", "P", "0", "0"},
                    {"I1PA", " 4", "P", "0", "0"},
                    {"I1PA", " 3", "A", "0", "0"}}));
    EXPECT_EQ(query(path, "SELECT car FROM line ORDER BY sheet"),
              (Rows{{"101"}, {"140"}, {"101"}, {"101"}, {"101"}}));
}

TEST_F(JournalTest, EmptySheetIsKeptWithoutLines) {
    ASSERT_TRUE(journalOpen(path.c_str()));
    EXPECT_TRUE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 9", {}), 10));
    EXPECT_EQ(query(path, "SELECT count(*) FROM sheet"), (Rows{{"1"}}));
    EXPECT_EQ(query(path, "SELECT count(*) FROM line"), (Rows{{"0"}}));
}

TEST_F(JournalTest, ReopeningKeepsWhatEarlierRunsRecorded) {
    ASSERT_TRUE(journalOpen(path.c_str()));
    EXPECT_TRUE(
        journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {{"101", ""}}), 10));
    journalClose();
    ASSERT_TRUE(journalOpen(path.c_str()));
    EXPECT_TRUE(
        journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {{"101", ""}}), 20));
    EXPECT_EQ(query(path, "SELECT repeats FROM sheet"), (Rows{{"1"}}));
}

TEST_F(JournalTest, OpenFailsOnWhatIsNoJournal) {
    std::string garbage = dir.file("garbage.db");
    std::ofstream(garbage) << "this is not a database, just some text of some length ......"
                              "................................................................";
    std::string foreign = dir.file("foreign.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE accounts(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    for (const std::string& bad : {dir.file("missing/results.db"), garbage, foreign}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(journalOpen(bad.c_str()));
        EXPECT_TRUE(journalFailed());
        EXPECT_FALSE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {}), 10));
        EXPECT_TRUE(journalFailed());
        journalClose();
        EXPECT_FALSE(journalFailed());
    }
    EXPECT_EQ(query(foreign, "SELECT name FROM sqlite_schema"), (Rows{{"accounts"}}));
    EXPECT_FALSE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {}), 10))
        << "never opened";
}

TEST_F(JournalTest, AJournalThatCouldNotBeOpenedIsTriedAgainAtTheNextSheet) {
    std::string later = dir.file("later/results.db");
    EXPECT_FALSE(journalOpen(later.c_str()));
    std::filesystem::create_directory(dir.path / "later");
    EXPECT_TRUE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {{"7", ""}}), 10));
    EXPECT_FALSE(journalFailed());
    EXPECT_EQ(query(later, "SELECT car FROM line"), (Rows{{"7"}}));
}

TEST_F(JournalTest, FailedWriteLeavesNothingAndTheNextOneWorks) {
    ASSERT_TRUE(journalOpen(path.c_str()));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {{"1", ""}}), 10));
    EXPECT_TRUE(journalFailed());
    // SQLite's own words on the cause are kept for whoever looks into it.
    EXPECT_NE(journalError().find("database is locked"), std::string::npos) << journalError();
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    EXPECT_TRUE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 2", {{"2", ""}}), 20));
    EXPECT_FALSE(journalFailed());
    EXPECT_EQ(query(path, "SELECT number FROM sheet"), (Rows{{" 2"}}));
    EXPECT_EQ(query(path, "SELECT car FROM line"), (Rows{{"2"}}));
}

TEST_F(JournalTest, AReaderInTheMiddleOfReadingDoesNotHoldTheServerUp) {
    ASSERT_TRUE(journalOpen(path.c_str()));
    EXPECT_TRUE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {{"1", ""}}), 10));
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT id FROM sheet", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);  // a read transaction stays open

    EXPECT_TRUE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 2", {{"2", ""}}), 20));
    EXPECT_FALSE(journalFailed());
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << "the reader sees the journal as it began to read";
    sqlite3_finalize(s);
    sqlite3_close(reader);
    EXPECT_EQ(query(path, "SELECT count(*) FROM sheet"), (Rows{{"2"}}));
}

TEST(JournalTime, LocalTimeOfDayToUnixSeconds) {
    EXPECT_EQ(unixSeconds(TimeOfDay{2026, 12, 22, 14, 5, 9, 0}) -
                  unixSeconds(TimeOfDay{2026, 12, 22, 13, 4, 8, 0}),
              3661);
    EXPECT_EQ(unixSeconds(TimeOfDay{2026, 12, 31, 23, 59, 59, 0}) + 1,
              unixSeconds(TimeOfDay{2027, 1, 1, 0, 0, 0, 0}));
}

}  // namespace
