// The whole-journal results read in two passes against the stages' boards
// and classifications worked out from every sheet: the same front page and
// the same standings, on a journal with everything that needs a look.
#include "board/journal_results.h"

#include <gtest/gtest.h>

#include "board/board_csv.h"
#include "board/board_page.h"
#include "board/tests/board_fixture.h"

namespace {

// The front page and the standings as CSV, both ways.
struct BothWays {
    std::string passes, boards;
};

// The passes read the journal in one part, or in parts of `leastPerPart`
// sheets side by side.
BothWays frontPages(const std::string& path, int64_t now, int32_t limit, BothWays& standings,
                    int64_t leastPerPart = kLeastSheetsPerPart) {
    JournalResults fast;
    JournalView fastView = readJournalThen(path, [&](sqlite3* db, const JournalView& v) {
        return readResultsOn(path, db, v, now, limit, kLeadersShown, kOnStageShown, fast,
                             leastPerPart);
    });
    if (!fastView.readable) fast = JournalResults{};
    JournalView view = readJournal(path, nullptr);
    EXPECT_EQ(fastView.readable, view.readable);
    EXPECT_EQ(fastView.stages, view.stages);
    BoardResults all = resultsOf(view, now, limit);
    JournalResults slow;
    for (size_t i = 0; i < all.boards.size(); ++i) {
        slow.stages.push_back(
            summarizeStage(all.boards[i], all.stages[i], kLeadersShown, kOnStageShown));
    }
    slow.standings = all.standings;
    standings = {standingsCsv(fast.standings), standingsCsv(slow.standings)};
    return {frontPage(fastView, fast, now, limit, PageLinks::web),
            frontPage(view, slow, now, limit, PageLinks::web)};
}

TEST(JournalResults, TheSameAsEveryStagesBoard) {
    JournalFixture j;
    // Stage 1: ties, a car twice with one time, a car with two times, an
    // unreadable time, a finish without a start, a line without a car, a
    // car text that is no plain number, a sheet that came twice.
    j.start(" 1", " 1", {"1", "2", "3", "4", "5"}, 1000);
    j.start(" 1", " 2", {"6", "7", "01", "A\x82"}, 1010);
    j.start(" 1", " 2", {"6", "7", "01", "A\x82"}, 1011);
    j.finish(" 1", " 1", {{"2", "10.20.0"}, {"1", "10.25.3"}, {"3", "10:20.0"}, {"4", "dieci"}},
             1100);
    j.finish(" 1", " 2", {{"9", "11.00.0"}, {"7", "10.00.0"}, {"1", "10'25\"3"}, {" ", "9.00.0"}},
             1200);
    j.finish(" 1", " 3", {{"7", "10.01.0"}, {"A\x82", "10.20.0"}, {"01", "10.20.0"}}, 1300);
    // Stage 2: car 9 missing, car 4 unreadable again, a gap in the finish
    // sheet numbers.
    j.start(" 2", " 1", {"1", "2", "3", "9", "4"}, 2000);
    j.finish(" 2", " 1", {{"1", "5.00.0"}, {"2", "5.10.0"}}, 2100);
    j.finish(" 2", " 4", {{"3", "5.10.0"}, {"4", "x"}, {"A\x82", "5.00.0"}}, 2150);
    // Stage 3: started, nobody finished; more on the stage than the front
    // page lists, some late.
    for (int n = 1; n <= 4; ++n) {
        std::vector<Text> cars;
        for (int c = 1; c <= 5; ++c) cars.push_back(std::to_string(100 + n * 10 + c));
        j.start(" 3", " " + std::to_string(n), cars, 3000 + n * 600);
    }
    // A stage that is no number, whose only finisher lacks the others.
    j.finish("1X", " 1", {{"55", "1.00.00.0"}}, 4000);

    for (int64_t now : {int64_t{3100}, int64_t{6000}}) {
        for (int64_t leastPerPart : {kLeastSheetsPerPart, int64_t{1}, int64_t{3}}) {
            BothWays standings;
            BothWays page = frontPages(j.path, now, 30, standings, leastPerPart);
            EXPECT_EQ(page.passes, page.boards) << now << " " << leastPerPart;
            EXPECT_EQ(standings.passes, standings.boards) << now << " " << leastPerPart;
            EXPECT_NE(page.passes.find("E ALTRE"), std::string::npos);
        }
    }
}

TEST(JournalResults, AnEmptyOrUnreadableJournal) {
    JournalFixture j;
    BothWays standings;
    BothWays page = frontPages(j.path, 1000, 30, standings);
    EXPECT_EQ(page.passes, page.boards);
    EXPECT_NE(page.passes.find("NESSUN FOGLIO RICEVUTO"), std::string::npos);
    page = frontPages(j.dir.file("none.db"), 1000, 30, standings);
    EXPECT_EQ(page.passes, page.boards);
}

}  // namespace
