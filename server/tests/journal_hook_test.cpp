// The results journal as crbase keeps it: every sheet decoded by serverPoll
// is recorded in results.db, and a journal that fails is marked on the title
// row while everything else goes on unchanged.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "console/screen.h"
#include "server/journal.h"
#include "server/journal_queue.h"
#include "server/tests/journal_query.h"
#include "server/tests/server_fixture.h"
#include "server/title_row.h"

namespace {

// Every row of a query on results.db.
Rows journalRows(const char* sql) {
    return query(kJournalFile, sql);
}

bool journalMarkShown() {
    return rowText(1, 80, 1) == "R" &&
           colourAt(1, 80) == attribute(kFaultForeground, kFaultBackground);
}

// Rows 2 to 25, one after the other.
Text windowText() {
    Text t;
    for (int r = 2; r <= 25; ++r) t += rowText(r);
    return t;
}

const Text kStart = "IW1PA> @P[ 3[ 1[101[[102[[[[[[[\r";
const Text kFinish = "IW1AR> @A[ 3[ 1[101[10.25.3[[[[[[[[\r";
// A "[" typed into the first time moves every later field on.
const Text kShifted = "IW1AR> @A[ 3[ 2[102[11[05[[[[[[[105[12.00\r";

TEST_F(ServerTest, EverySheetOfAPollGoesIntoTheJournal) {
    startUp();
    std::string arrived = std::to_string(unixSeconds(fixedTime));
    passWith(kStart + kFinish);
    passWith(kStart);  // the start control resends: counted, not recorded again
    passWith("IW1AR> %a comment\rIW1AR> a message\r" + kShifted);

    EXPECT_EQ(journalRows("SELECT kind, stageText, numberText, sender, arrived, repeats FROM sheet"
                          " ORDER BY id"),
              (Rows{{"P", " 3", " 1", "IW1PA", arrived, "1"},
                    {"A", " 3", " 1", "IW1AR", arrived, "0"},
                    {"A", " 3", " 2", "IW1AR", arrived, "0"}}));
    EXPECT_EQ(journalRows("SELECT sheet, position, car, time FROM line ORDER BY sheet, position"),
              (Rows{{"1", "1", "101", ""},
                    {"1", "2", "102", ""},
                    {"2", "1", "101", "10.25.3"},
                    {"3", "1", "102", "11"},
                    {"3", "2", "05", ""},
                    {"3", "5", "", "105[12.00"}}));
    EXPECT_FALSE(journalMarkShown());
    EXPECT_EQ(rowText(1, 78, 3), "   ");
    // Every sheet acknowledged, the repeat too.
    EXPECT_EQ(
        driver.sentTexts(),
        (std::vector<Text>{"s IW1PA RICEVUTO FOGLIO N.  1\r", "s IW1AR RICEVUTO FOGLIO N.  1\r",
                           "s IW1PA RICEVUTO FOGLIO N.  1\r", "s IW1AR RICEVUTO FOGLIO N.  2\r"}));
}

// The sheets of one pass reach readers together when the pass ends, each
// whole, before any of their acknowledgements leaves: a reader looking at an
// acknowledgement sees its sheet.
TEST_F(ServerTest, TheSheetsOfAPassAreCommittedBeforeTheyAreAcknowledged) {
    struct Watching : FakeDriver {
        std::vector<size_t> seen;  // sheets a reader sees at each acknowledgement
        bool ready() override {
            seen.push_back(journalRows("SELECT id FROM sheet").size());
            return FakeDriver::ready();
        }
    } watching;
    startUp();
    ScopedDriver scoped(&watching);
    watching.receive(kStart);
    ASSERT_TRUE(serverPass());
    watching.receive(kFinish + kShifted);
    ASSERT_TRUE(serverPass());
    EXPECT_EQ(watching.seen, (std::vector<size_t>{1, 3, 3}));
    EXPECT_EQ(journalRows("SELECT sheet FROM line WHERE sheet = 3").size(), 3u);
    EXPECT_FALSE(journalMarkShown());
}

// What a run shows, logs, prints and sends for the same traffic.
struct Outputs {
    Text log, printer, sent, screen;
};

class JournalFailureTest : public ServerTest {
  protected:
    Outputs run() {
        passWith(kStart + kFinish);
        Outputs o{logAfterBanner(), fileText(kDefaultPrinter), driver.sent, ""};
        for (int r = 2; r <= 25; ++r) o.screen += rowText(r);
        return o;
    }
};

TEST_F(JournalFailureTest, AJournalThatCannotBeOpenedIsMarkedAndNothingElseChanges) {
    startUp();
    Outputs working = run();
    serverEnd();
    std::filesystem::rename(kJournalFile, "kept.db");
    std::filesystem::remove("LOG");
    std::filesystem::remove(kDefaultPrinter);
    resetScreen();
    mkdir(kJournalFile, 0755);  // results.db cannot be a database now

    startUp();
    Outputs failing = run();
    EXPECT_TRUE(journalMarkShown());
    EXPECT_EQ(failing.log, working.log);
    EXPECT_EQ(failing.printer, working.printer);
    EXPECT_EQ(failing.sent, working.sent);
    EXPECT_EQ(failing.screen, working.screen);
    EXPECT_EQ(rowText(1, 78, 2), "  ");
}

// Another program holding the journal's lock: the sheets wait in order, each
// pass goes on at once, everything is acknowledged, and the mark stays until
// the last waiting sheet is in.
TEST_F(JournalFailureTest, SheetsWaitForALockedJournalAndGoInWhenItIsFree) {
    startUp();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(kJournalFile, &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) passWith(i % 2 ? kFinish : kStart);
    // Ten sheets once cost 2.5 s of busy waits; now each pass tries once at most.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(journalWaiting(), 10u);
    EXPECT_EQ(driver.sentTexts().size(), 10u) << "acknowledged all the same";
    passWith("IW3> hello\r");
    EXPECT_TRUE(journalMarkShown()) << "a good pass does not clear it while sheets wait";

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // The idle pass waits until the journal's next try is due; the next pass
    // writes the waiting sheets.
    const int64_t due = journalRetryAt();
    EXPECT_GT(due, monotonicMilliseconds());
    waiter.actions.push_back([due] {
        while (monotonicMilliseconds() < due) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    waiter.actions.push_back([] {});
    ASSERT_TRUE(serverPass());
    ASSERT_TRUE(serverPass());
    EXPECT_EQ(journalWaiting(), 0u);
    EXPECT_FALSE(journalMarkShown());
    EXPECT_EQ(colourAt(1, 80), attribute(15, 0));
    EXPECT_EQ(journalRows("SELECT kind, repeats FROM sheet ORDER BY id"),
              (Rows{{"P", "4"}, {"A", "4"}}));
}

// A journal deleted or replaced while the program runs is noticed at the next
// sheet, which goes into the file the path now names; the sheets the new file
// lacks come back from the log at once, the window says so, and the mark
// stays for the run.
TEST_F(JournalFailureTest, AJournalDeletedOrReplacedIsOpenedAgainAndMadeWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets no open journal be renamed, deleted or replaced";
#endif
    startUp();
    passWith(kStart);
    ASSERT_EQ(journalRows("SELECT kind FROM sheet"), (Rows{{"P"}}));
    EXPECT_FALSE(journalMarkShown());
    std::filesystem::rename(kJournalFile, "moved.db");
    passWith(kFinish);
    EXPECT_EQ(journalRows("SELECT kind FROM sheet ORDER BY id"), (Rows{{"A"}, {"P"}}))
        << "a new journal, with the sheet before added from the log";
    EXPECT_EQ(query("moved.db", "SELECT kind FROM sheet"), (Rows{{"P"}}));
    EXPECT_TRUE(journalMarkShown());
    EXPECT_NE(windowText().find("*** ARCHIVIO results.db CANCELLATO: 1 FOGLIO AGGIUNTO DAL LOG"),
              Text::npos);

    // Another journal put in its place (an old copy) takes the next sheet and
    // gets back the one it lacks.
    std::filesystem::rename("moved.db", kJournalFile);
    passWith(kShifted);
    EXPECT_EQ(journalRows("SELECT kind, numberText FROM sheet ORDER BY id"),
              (Rows{{"P", " 1"}, {"A", " 2"}, {"A", " 1"}}));
    EXPECT_NE(windowText().find("*** ARCHIVIO results.db SOSTITUITO: 1 FOGLIO AGGIUNTO DAL LOG"),
              Text::npos);
    EXPECT_TRUE(journalMarkShown());
}

// Sheets acknowledged while another program held the journal's lock, still
// waiting at the end: said on standard error, then added from the log at the
// next start, in order and once, with no command run.
TEST_F(JournalFailureTest, SheetsALockedJournalMissedAtTheEndComeBackAtTheNextStart) {
    startUp();
    passWith(kStart);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(kJournalFile, &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    passWith(kFinish);
    passWith(kStart + kShifted);
    ASSERT_EQ(driver.sentTexts().size(), 4u) << "all acknowledged";
    ASSERT_EQ(journalWaiting(), 3u);

    testing::internal::CaptureStderr();
    serverEnd();
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(
                  "crbase: 3 fogli non scritti nell'archivio results.db (", 0),
              0u);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(journalRows("SELECT kind FROM sheet"), (Rows{{"P"}}));

    resetScreen();
    startUp();
    const Rows whole = journalRows("SELECT kind, numberText, repeats FROM sheet ORDER BY id");
    EXPECT_EQ(whole, (Rows{{"P", " 1", "1"}, {"A", " 1", "0"}, {"A", " 2", "0"}}));
    EXPECT_NE(windowText().find("*** ARCHIVIO: 3 FOGLI AGGIUNTI DAL LOG"), Text::npos);
    EXPECT_FALSE(journalMarkShown());

    serverEnd();
    resetScreen();
    startUp();
    EXPECT_EQ(journalRows("SELECT kind, numberText, repeats FROM sheet ORDER BY id"), whole);
    EXPECT_EQ(windowText(), Text(24 * 80, ' ')) << "nothing to add, nothing said";
}

// No commit moves the write-ahead file into the journal (a disk sync on an
// acknowledgement's path); the loop does it when it is idle.
TEST_F(ServerTest, TheJournalsCheckpointWaitsForTheIdleLoop) {
    startUp();
    const auto size = [] { return std::filesystem::file_size(kJournalFile); };
    const uintmax_t empty = size();
    for (int n = 1; n <= 300; ++n) {
        passWith("IW1AR> @A[ 3[ " + std::to_string(n) + "[101[10.25.3[[[[[[[[\r");
    }
    EXPECT_EQ(size(), empty) << "300 sheets, all in the write-ahead file";
    waiter.actions.push_back([] {});
    ASSERT_TRUE(serverPass());
    EXPECT_GT(size(), empty);
    EXPECT_EQ(journalRows("SELECT count(*) FROM sheet"), (Rows{{"300"}}));
}

}  // namespace
