// The results journal: what a sequence of decoded sheets leaves in results.db,
// repeats, failures to open or write, and readers beside the writer.
#include "server/journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

#include "server/tests/journal_query.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sheet_lines.h"

namespace {

// The ids follow the order of recording, so the expected rows of each test stand in the order of
// its journalSheet calls. query() gives NULL and empty text alike as an empty string; a stage or
// number that is no number therefore shows as "" here, and a test that cares about the stored type
// has to ask typeof().
const char* const kSheets =
    "SELECT kind, stage, stageText, number, numberText, sender, arrived, lastArrived, repeats,"
    " numberReused FROM sheet ORDER BY id";
// A position with neither car nor time has no row, so positions may skip: a sheet with cars in
// places 1, 3 and 4 gives just those three rows.
const char* const kLines = "SELECT sheet, position, car, time FROM line ORDER BY sheet, position";

// The journal functions share one open journal for the whole process: journalOpen names the file,
// and journalSheet, journalFailed and journalClose then work on it without a handle.
class JournalTest : public ::testing::Test {
  protected:
    // Declared before path, whose initialiser calls dir.file(); members are initialised in this
    // order.
    ScratchDir dir;
    std::string path = dir.file("results.db");
    // Runs even when a fatal assertion has cut the test short, so no journal or failure flag
    // passes to the next test. It also runs before dir is destroyed, while the directory is still
    // in place.
    void TearDown() override { journalClose(); }
};

// Four sheets are handed over and three rows result, because the third equals the first and is
// only counted.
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

    // The resend changes two columns of the first row: lastArrived goes from 1000 to 1700 and
    // repeats from 0 to 1, while arrived stays at 1000. A sheet received once has both times
    // equal.
    EXPECT_EQ(query(path, kSheets),
              (Rows{{"P", "3", " 3", "1", " 1", "I1PA", "1000", "1700", "1", "0"},
                    {"A", "3", " 3", "1", " 1", "I1AR", "1600", "1600", "0", "0"},
                    {"A", "3", " 3", "2", " 2", "I1AR", "1800", "1800", "0", "0"}}));
    // Code page 437 as its glyphs in UTF-8: 130 is U+00E9, 255 U+00A0.
    EXPECT_EQ(query(path, kLines), (Rows{{"1", "1", "101", ""},
                                         {"1", "3", "7B\xc3\xa9\xc2\xa0", ""},
                                         {"1", "4", "1'); DROP TABLE sheet;--", ""},
                                         {"2", "1", "101", "10.25.3"},
                                         {"2", "2", "", "10.40.0"},
                                         {"3", "1", "102", "11"},
                                         {"3", "2", "05", ""},
                                         {"3", "5", "", "105[12.00"}}));
    // WAL mode is stored in the database file itself, so this separate connection reports it too.
    // The test with a reader in mid-query depends on it.
    EXPECT_EQ(query(path, "PRAGMA journal_mode"), (Rows{{"wal"}}));
    EXPECT_EQ(query(path, "PRAGMA user_version"), (Rows{{"2"}}));
    // Values a query can use as they are.
    EXPECT_EQ(query(path,
                    "SELECT typeof(stage), typeof(number), typeof(stageText), typeof(sender)"
                    " FROM sheet WHERE stage = 3 AND number = 2"),
              (Rows{{"integer", "integer", "text", "text"}}));
    // In SQLite a BLOB never equals a text, so this finds cars only if they are stored as text.
    // The two are the start line and the finish line; the repeat added no third.
    EXPECT_EQ(query(path, "SELECT count(*) FROM line WHERE car = '101'"), (Rows{{"2"}}));
}

// Blanks are dropped wherever they stand (" 1 2" is 12), halves go to the even neighbour (2.5 is
// 2, 3.5 is 4), and an exponent counts (1E2 is 100). Trailing letters, a lone sign or point, an
// unfinished exponent and 40000 all give NULL.
TEST_F(JournalTest, NumbersAreIntegersOnlyWhereTheTextIsANumber) {
    struct Case {
        Text text;
        Text value;  // empty: NULL
    } cases[] = {
        {" 3", "3"},  {"-4", "-4"},   {"12 ", "12"}, {" 1 2", "12"}, {"2.5", "2"},
        {"3.5", "4"}, {"1E2", "100"}, {"+7", "7"},   {"3x", ""},     {"", ""},
        {"abc", ""},  {"-", ""},      {"40000", ""}, {"1E", ""},     {".", ""},
    };
    ASSERT_TRUE(journalOpen(path.c_str()));
    for (const Case& c : cases) {
        // The same text serves as stage and as number, so both columns are checked at once. No two
        // cases share a text, which keeps any of these sheets from being taken for a repeat of
        // another.
        EXPECT_TRUE(journalSheet(decodedSheet("I1PA", SheetKind::start, c.text, c.text, {}), 10));
    }
    Rows rows = query(path, "SELECT stage, number, stageText, numberText FROM sheet ORDER BY id");
    // Has to be fatal: the loop below uses the row index on cases, and a surplus row would read
    // past its end.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        // The received text is kept exactly, blanks included, even where the number beside it is
        // NULL.
        EXPECT_EQ(rows[i],
                  (std::vector<Text>{cases[i].value, cases[i].value, cases[i].text, cases[i].text}))
            << cases[i].text;
    }
}

// A journal of the earlier layout, every text a BLOB, as earlier crbase wrote
// it.
void writeLayout1(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The ids are written out so that the line rows can refer to them. Sheet 3 has a stage and a
    // number that do not convert, and the second line of sheet 1 ends in a zero byte, which is
    // lost if the copy treats a BLOB as a C string.
    const char* const sql =
        "PRAGMA journal_mode=WAL; PRAGMA application_id=1129466417; PRAGMA user_version=1;"
        "CREATE TABLE sheet(id INTEGER PRIMARY KEY,"
        " kind TEXT NOT NULL CHECK(kind IN ('P','A')), stage BLOB NOT NULL,"
        " number BLOB NOT NULL, sender BLOB NOT NULL, arrived INTEGER NOT NULL,"
        " lastArrived INTEGER NOT NULL, repeats INTEGER NOT NULL DEFAULT 0,"
        " numberReused INTEGER NOT NULL DEFAULT 0);"
        "CREATE INDEX sheetByKey ON sheet(stage, kind, sender, number);"
        "CREATE TABLE line(sheet INTEGER NOT NULL REFERENCES sheet(id),"
        " position INTEGER NOT NULL, car BLOB NOT NULL, time BLOB NOT NULL,"
        " PRIMARY KEY(sheet, position)) WITHOUT ROWID;"
        "INSERT INTO sheet VALUES(1, 'P', X'2033', X'2031', X'4931504182', 100, 150, 1, 0);"
        "INSERT INTO sheet VALUES(2, 'A', X'2033', X'2031', X'49314152', 200, 200, 0, 0);"
        "INSERT INTO sheet VALUES(3, 'A', X'3358', X'00', X'49314152', 300, 300, 0, 0);"
        "INSERT INTO line VALUES(1, 1, X'313031', X'');"
        "INSERT INTO line VALUES(1, 2, X'3782FF00', X'');"
        "INSERT INTO line VALUES(2, 1, X'313031', X'31302E32352E33');";
    // A fatal assertion leaves only this function, not the test that called it; the caller would
    // go on with whatever the file then holds.
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Closing the last connection moves the write-ahead log into the main file, so journalOpen
    // finds a complete database with no other user.
    sqlite3_close(db);
}

TEST_F(JournalTest, AJournalOfTheEarlierLayoutIsMigratedInPlace) {
    writeLayout1(path);
    ASSERT_TRUE(journalOpen(path.c_str()));
    EXPECT_EQ(query(path, "PRAGMA user_version"), (Rows{{"2"}}));
    // Ids, arrival times and repeats carry over unchanged. Sheet 3 keeps its texts, but its stage
    // and number become NULL, and its zero byte becomes U+2007.
    EXPECT_EQ(query(path, kSheets),
              (Rows{{"P", "3", " 3", "1", " 1", "I1PA\xc3\xa9", "100", "150", "1", "0"},
                    {"A", "3", " 3", "1", " 1", "I1AR", "200", "200", "0", "0"},
                    {"A", "", "3X", "", "\xe2\x80\x87", "I1AR", "300", "300", "0", "0"}}));
    EXPECT_EQ(query(path, kLines), (Rows{{"1", "1", "101", ""},
                                         {"1", "2", "7\xc3\xa9\xc2\xa0\xe2\x80\x87", ""},
                                         {"2", "1", "101", "10.25.3"}}));
    // Nothing named for the old layout may remain once the copy is done.
    EXPECT_EQ(query(path, "SELECT name FROM sqlite_schema WHERE name LIKE '%Layout1'"), Rows{});
    // What earlier runs kept is still recognised byte for byte.
    EXPECT_TRUE(journalSheet(decodedSheet("I1PA\x82", SheetKind::start, " 3", " 1",
                                          {{"101", ""}, {Text("7\x82\xff\0", 4), ""}}),
                             400));
    // The sum was 1 before the resend and is 2 after it, with still three sheets: the migrated
    // text matched the bytes just received. The car above is built with an explicit length of 4
    // because its last byte is zero.
    EXPECT_EQ(query(path, "SELECT count(*), sum(repeats) FROM sheet"), (Rows{{"3", "2"}}));
    journalClose();
    ASSERT_TRUE(journalOpen(path.c_str())) << "opened again: nothing more to migrate";
    EXPECT_EQ(query(path, "SELECT count(*) FROM line"), (Rows{{"3"}}));
}

TEST_F(JournalTest, AJournalThatCannotBeMigratedIsLeftAsItWas) {
    // A sheet whose lines name no sheet of its own breaks the copy's key.
    writeLayout1(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // This line table has no primary key, so it accepts two rows that both say sheet 1, position
    // 1. The new layout cannot hold the pair, and the migration fails after it has begun.
    ASSERT_EQ(sqlite3_exec(db,
                           "DROP TABLE line; CREATE TABLE line(sheet, position, car, time);"
                           "INSERT INTO line VALUES(1, 1, X'31', X''), (1, 1, X'32', X'');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(journalOpen(path.c_str()));
    EXPECT_TRUE(journalFailed());
    journalClose();
    // Version, BLOB stages and both lines are all as before, so the migration has to be a single
    // transaction that is rolled back whole.
    EXPECT_EQ(query(path, "PRAGMA user_version"), (Rows{{"1"}}));
    EXPECT_EQ(query(path, "SELECT hex(stage) FROM sheet ORDER BY id"),
              (Rows{{"2033"}, {"2033"}, {"3358"}}));
    EXPECT_EQ(query(path, "SELECT count(*) FROM line"), (Rows{{"2"}}));

    // A layout newer than this program: refused, untouched.
    std::string later = dir.file("later.db");
    ASSERT_EQ(sqlite3_open(later.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA application_id=1129466417; PRAGMA user_version=3;"
                           "CREATE TABLE sheet(x);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(journalOpen(later.c_str()));
    journalClose();
    // The listing would also show any table or index added by the attempt.
    EXPECT_EQ(query(later, "SELECT name FROM sqlite_schema"), (Rows{{"sheet"}}));
}

// Sheets are related only when sender, stage, kind and number all agree. Equal lines then make a
// repeat; different lines make a new row with numberReused set to 1.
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

    // Six calls leave five rows. The last one matches the second sheet (car 140) and not the
    // first, so the count goes to the second row although both have the same number.
    EXPECT_EQ(query(path,
                    "SELECT sender, stageText, kind, repeats, numberReused FROM sheet"
                    " ORDER BY id"),
              (Rows{{"I1PA", " 3", "P", "0", "0"},
                    {"I1PA", " 3", "P", "1", "1"},
                    {"I1PB", " 3", "P", "0", "0"},
                    {"I1PA", " 4", "P", "0", "0"},
                    {"I1PA", " 3", "A", "0", "0"}}));
    EXPECT_EQ(query(path, "SELECT car FROM line ORDER BY sheet"),
              (Rows{{"101"}, {"140"}, {"101"}, {"101"}, {"101"}}));
}

// A sheet without cars is still evidence that the control sent something, so it gets its row.
TEST_F(JournalTest, EmptySheetIsKeptWithoutLines) {
    ASSERT_TRUE(journalOpen(path.c_str()));
    EXPECT_TRUE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 9", {}), 10));
    EXPECT_EQ(query(path, "SELECT count(*) FROM sheet"), (Rows{{"1"}}));
    EXPECT_EQ(query(path, "SELECT count(*) FROM line"), (Rows{{"0"}}));
}

// The second run has nothing in memory, so the repeat can be recognised only from what the file
// holds.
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

// The three paths fail for different reasons: no directory, a file that is no database, and a
// sound database with someone else's table. SQLite opens the second without complaint and reports
// it only on first reading, so journalOpen must read before it answers.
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
        // The failure lasts through the failed sheet and is cleared by closing, not by time or by
        // another attempt.
        EXPECT_FALSE(journalFailed());
    }
    EXPECT_EQ(query(foreign, "SELECT name FROM sqlite_schema"), (Rows{{"accounts"}}));
    // After journalClose there is no path left to try again, so the sheet is refused; contrast the
    // next test, where the failed journal was not closed.
    EXPECT_FALSE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {}), 10))
        << "never opened";
}

TEST_F(JournalTest, AJournalThatCouldNotBeOpenedIsTriedAgainAtTheNextSheet) {
    std::string later = dir.file("later/results.db");
    EXPECT_FALSE(journalOpen(later.c_str()));
    // SQLite creates a missing file but not a missing directory, so only now can the path be
    // opened. journalSheet does that itself, from the path the failed journalOpen was given.
    std::filesystem::create_directory(dir.path / "later");
    EXPECT_TRUE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {{"7", ""}}), 10));
    EXPECT_FALSE(journalFailed());
    EXPECT_EQ(query(later, "SELECT car FROM line"), (Rows{{"7"}}));
}

TEST_F(JournalTest, FailedWriteLeavesNothingAndTheNextOneWorks) {
    ASSERT_TRUE(journalOpen(path.c_str()));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until its first
    // statement, and the sheet below would go in.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 1", {{"1", ""}}), 10));
    EXPECT_TRUE(journalFailed());
    // SQLite's own words on the cause are kept for whoever looks into it.
    EXPECT_NE(journalError().find("database is locked"), std::string::npos) << journalError();
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    EXPECT_TRUE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 2", {{"2", ""}}), 20));
    EXPECT_FALSE(journalFailed());
    // Sheet 1 is absent even after the lock is gone: journalSheet keeps no refused sheet for
    // later, so holding on to it is up to the caller.
    EXPECT_EQ(query(path, "SELECT numberText FROM sheet"), (Rows{{" 2"}}));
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

    // In WAL mode a writer can commit while a reader holds its older view; in the rollback modes
    // the open read would block this commit.
    EXPECT_TRUE(journalSheet(decodedSheet("I1PA", SheetKind::start, " 3", " 2", {{"2", ""}}), 20));
    EXPECT_FALSE(journalFailed());
    // A second row here would be the sheet just committed, and would mean the reader's view had
    // moved under it.
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << "the reader sees the journal as it began to read";
    // Must come before the close, since sqlite3_close refuses a connection that still has a
    // statement.
    sqlite3_finalize(s);
    sqlite3_close(reader);
    EXPECT_EQ(query(path, "SELECT count(*) FROM sheet"), (Rows{{"2"}}));
}

// Only differences are compared, because the absolute value depends on the time zone of the
// machine. One hour, one minute and one second make 3600 + 60 + 1 = 3661.
TEST(JournalTime, LocalTimeOfDayToUnixSeconds) {
    EXPECT_EQ(unixSeconds(TimeOfDay{2026, 12, 22, 14, 5, 9, 0}) -
                  unixSeconds(TimeOfDay{2026, 12, 22, 13, 4, 8, 0}),
              3661);
    // The last second of the year plus one must be the first of the next, so day, month and year
    // all carry over.
    EXPECT_EQ(unixSeconds(TimeOfDay{2026, 12, 31, 23, 59, 59, 0}) + 1,
              unixSeconds(TimeOfDay{2027, 1, 1, 0, 0, 0, 0}));
}

}  // namespace
