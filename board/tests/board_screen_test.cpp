// The board's text screen driven as the operator drives it: the loop with a
// scripted wait, keys, and a journal that changes or is missing meanwhile.
#include <gtest/gtest.h>

#include <ctime>

#include "board/board_console.h"
#include "board/tests/board_fixture.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "tests/support/console_fixture.h"

namespace {

class BoardScreenTest : public ConsoleTest {
  protected:
    JournalFixture j;
    BoardScreen s;
    // Taken once for each test, so the sheets of a test are dated from the same moment and their
    // distances are exact.
    int64_t now = static_cast<int64_t>(std::time(nullptr));

    void SetUp() override {
        ConsoleTest::SetUp();
        s.path = j.path;
        s.limitMinutes = 30;
    }

    // Runs the loop; each step runs in one wait, then ALT-X ends it.
    void run(std::vector<std::function<void()>> steps) {
        // A step sees the screen as drawn after the keys of the step before it. Keys pushed in a
        // step therefore have their effect checked in the next one, never in the same one.
        for (auto& step : steps) waiter.actions.push_back(step);
        waiter.actions.push_back([] { pushKey(extendedKey(kScanAltX)); });
        boardScreenLoop(s);
        // Actions left over mean that the loop returned before it had waited for them, so the
        // checks in those steps did not run.
        EXPECT_TRUE(waiter.actions.empty()) << "the board ended early";
    }
};

TEST_F(BoardScreenTest, ShowsTheLatestStageWithItsLists) {
    j.start(" 2", " 1", {"201"}, now - 3600);
    // The 5 seconds over the 40 minutes keep the age clear of the minute's edge, so that the
    // screen shows 40' and not 39'.
    j.start(" 3", " 1", {"101", "102", "7\x82", "ABCDEFGHIJK"}, now - 40 * 60 - 5);
    j.start(" 3", " 2", {"104"}, now - 5 * 60 - 5);
    // Three different cases in one sheet: 101 had started, the second row has a time but no car
    // number, and 105 has no start. The nameless row goes to the sheets to look at and is not
    // counted, so the arrivals are 2.
    j.finish(" 3", " 1", {{"101", "10.25.3"}, {"", "10.40.0"}, {"105", "11.00"}}, now - 60);
    // The same sheet sent again must not add a car or restart its time: 104 keeps the 5 minutes of
    // the first sending, and the repeat shows only as x2.
    j.start(" 3", " 2", {"104"}, now - 30);  // resent
    run({[&] {
        EXPECT_EQ(rowText(1),
                  "   RILIEVO CRONOMETRIA CORSE  TABELLONE" + Text(30, ' ') + "14:05:09   ");
        EXPECT_EQ(colourAt(1, 1), attribute(15, 1));
        EXPECT_EQ(colourAt(1, 78), attribute(7, 0));
        EXPECT_EQ(rowText(2, 1, 24), " PROVA n. 3 (2/2)       ");
        // The figures need not add up: five cars started and two arrived, yet four are on the
        // stage, because 105 arrived without a start and takes nobody off it.
        EXPECT_EQ(rowText(2, 25, 45), "PARTITI 5  ARRIVATI 2  IN PROVA 4  LIMITE 30'");
        EXPECT_EQ(rowText(3, 1, 12), " IN PROVA 4 ");
        EXPECT_EQ(rowText(3, 28, 12), " ARRIVATI 2 ");
        EXPECT_EQ(rowText(3, 55, 11), " PARTITI 5 ");

        // On the stage, longest first; past the limit in white on red.
        EXPECT_EQ(rowText(4, 1, 17), " 102         40' ");
        EXPECT_EQ(colourAt(4, 2), attribute(15, 4));
        EXPECT_EQ(rowText(5, 1, 17), " 7\x82          40' ");
        EXPECT_EQ(rowText(6, 1, 17), " ABCDEFG\xaf    40' ");  // cut with »
        EXPECT_EQ(rowText(7, 1, 17), " 104          5' ");
        EXPECT_EQ(colourAt(7, 2), attribute(15, 0));
        EXPECT_EQ(rowText(8, 1, 26), Text(26, ' '));

        EXPECT_EQ(rowText(4, 28, 26), " 101      10.25.3         ");
        EXPECT_EQ(rowText(5, 28, 26), " 105      11.00           ");
        EXPECT_EQ(colourAt(4, 29), attribute(12, 0));
        EXPECT_EQ(rowText(4, 55, 9), " 101     ");
        EXPECT_EQ(rowText(4, 73, 5), " F. 1");

        EXPECT_EQ(rowText(19, 1, 26), " ARRIVATI SENZA PARTENZA 1");
        EXPECT_EQ(rowText(20, 1, 15), " 105      11.00");
        EXPECT_EQ(rowText(20, 28, 20), " A F. 1   R2 10.40.0");
        EXPECT_EQ(rowText(19, 55, 26), " FOGLI DA VEDERE 1        ");
        EXPECT_EQ(rowText(20, 55, 21), " P F. 2   I1PA     x2");
        // Code 179 is the vertical line of code page 437, drawn between the columns.
        EXPECT_EQ(cellAt(10, 27).code, 179);
        EXPECT_NE(rowText(24).find("ARCHIVIO " + j.path), Text::npos);
        // Late are the three cars of the first sheet, at 40 minutes against a limit of 30; 104 at
        // 5 minutes is not.
        EXPECT_EQ(rowText(24, 67, 14), " IN RITARDO 3 ") << "cars, past the limit";
        EXPECT_EQ(colourAt(24, 68), attribute(15, 4));
        EXPECT_EQ(rowText(25, 1, 18), " \x1b\x1a PROVA  \x18\x19 PGSU");
        EXPECT_EQ(colourAt(25, 1), attribute(0, 7));
    }});
}

TEST_F(BoardScreenTest, KeysChangeStageLimitAndScroll) {
    j.start(" 2", " 1", {"201"}, now - 3600);
    std::vector<Text> many;
    for (int n = 0; n < 5; ++n) many.push_back(std::to_string(300 + n));
    // Four sheets of five cars, 300 to 319, since the numbers move on by 5 after each sheet. Start
    // times one second apart keep the order fixed, and twenty cars are more than the list can show
    // at once.
    for (int sheet = 0; sheet < 4; ++sheet) {
        j.start(" 3", " " + std::to_string(sheet + 1), many, now - 600 + sheet);
        for (Text& c : many) c = std::to_string(std::stoi(c) + 5);
    }
    run({[&] {
             EXPECT_EQ(rowText(2, 1, 17), " PROVA n. 3 (2/2)");
             // Codes 25 and 24 are the down and up arrows of code page 437; they appear only on
             // the side where rows are hidden.
             EXPECT_EQ(cellAt(3, 26).code, 25) << "more below";
             pushKey(extendedKey(kScanDown));
         },
         [&] {
             EXPECT_EQ(rowText(4, 1, 5), " 301 ");
             EXPECT_EQ(cellAt(3, 25).code, 24) << "more above";
             pushKey(extendedKey(kScanLeft));
         },
         [&] {
             EXPECT_EQ(rowText(2, 1, 17), " PROVA n. 2 (1/2)");
             EXPECT_EQ(rowText(4, 1, 17), " 201         60' ");
             EXPECT_EQ(colourAt(4, 2), attribute(15, 4));
             pushKey(extendedKey(kScanLeft));  // no stage before the first
             // The limit goes from 30 to 30 + 31 = 61 minutes, so car 201 at 60' is no longer late
             // and loses its red. The extra left arrow before it must leave the stage as it was.
             typeText(Text(31, '+'));          // 61 minutes
         },
         [&] {
             EXPECT_EQ(rowText(2, 1, 17), " PROVA n. 2 (1/2)");
             EXPECT_NE(rowText(2).find("LIMITE 61'"), Text::npos);
             EXPECT_EQ(colourAt(4, 2), attribute(15, 0));
             pushKey(extendedKey(kScanRight));
             pushKey(extendedKey(kScanRight));  // no stage after the last
         },
         [&] {
             EXPECT_EQ(rowText(2, 1, 17), " PROVA n. 3 (2/2)");
             // The list had been scrolled by one row before the stage was left, and that offset
             // must not come back with it.
             EXPECT_EQ(rowText(4, 1, 5), " 300 ") << "a new stage is shown from the top";
         }});
}

TEST_F(BoardScreenTest, TabShowsTheClassificationThenTheStandings) {
    j.start(" 1", " 1", {"1", "2", "3"}, now - 3000);
    // The 9 of car 3 cannot be read as a time, so the car has arrived but is not classified.
    j.finish(" 1", " 1", {{"2", "10.20.0"}, {"1", "10.25.3"}, {"3", "9"}}, now - 2000);
    j.start(" 2", " 1", {"1", "2"}, now - 1000);
    j.finish(" 2", " 1", {{"1", "5.00.0"}}, now - 900, "ARR1");
    // ARR1 sends sheets 1 and 3, so 2 is reported missing. Sheet 3 then comes again with another
    // time, which is a conflict and not a repeat: both times stand for car 2, and neither is
    // chosen.
    j.finish(" 2", " 3", {{"2", "5.10.0"}}, now - 800, "ARR1");
    j.finish(" 2", " 3", {{"2", "5.20.0"}}, now - 700, "ARR1");  // number used again
    run({[&] {
             EXPECT_EQ(rowText(2, 1, 17), " PROVA n. 2 (2/2)");
             EXPECT_EQ(rowText(20, 55, 26), " A F. 3   ARR1     DIVERSO") << "never cut";
             EXPECT_EQ(rowText(21, 55, 19), " A ARR1     MANCA 2");
             EXPECT_EQ(rowText(25, 1, 76),
                       " \x1b\x1a PROVA  \x18\x19 PGSU PGGIU SCORRE  TAB VISTA  + - LIMITE  "
                       "F1 AIUTO  ALT-X FINE");
             pushKey(extendedKey(kScanLeft));
             typeText("\t");
         },
         [&] {
             EXPECT_EQ(rowText(2, 1, 17), " PROVA n. 1 (1/2)");
             EXPECT_EQ(rowText(3, 1, 14), " CLASSIFICA 2 ");
             EXPECT_EQ(rowText(4, 1, 50), "   1 2        10:20.0" + Text(29, ' '));
             EXPECT_EQ(rowText(5, 1, 58),
                       "   2 1        10:25.3     +0:05.3     +0:05.3     F. 1    ");
             EXPECT_EQ(colourAt(4, 2), attribute(12, 0));
             EXPECT_EQ(rowText(19, 28, 21), " TEMPO ILLEGGIBILE 1 ");
             EXPECT_EQ(rowText(20, 28, 17), " 3        9      ");
             typeText("\t");
         },
         [&] {
             EXPECT_EQ(rowText(2, 1, 66),
                       " CLASSIFICA NON UFFICIALE  PROVE 2  CLASSIFICATE 1  INCOMPLETE 2  ");
             EXPECT_EQ(rowText(24, 1, 32), " NESSUNA CLASSIFICA PUBBLICATA  ");
             // Only car 1 has a usable time on both stages: 10:25.3 + 5:00.0 = 15:25.3. Car 2
             // keeps its 10:20.0 among the incomplete, and car 3 has nothing to add up.
             EXPECT_EQ(rowText(4, 1, 21), "   1 1        15:25.3");
             EXPECT_EQ(rowText(5, 1, 50), Text(50, ' ')) << "2 has two times on stage 2";
             EXPECT_EQ(rowText(19, 1, 13), " INCOMPLETE 2");
             EXPECT_EQ(rowText(20, 1, 44), " 2        10:20.0     MANCANO PROVE 2       ");
             EXPECT_EQ(rowText(21, 1, 41), " 3        0:00.0      MANCANO PROVE 1, 2 ");
             typeText("\t");
         },
         [&] { EXPECT_EQ(rowText(3, 1, 12), " IN PROVA 0 "); }});
}

TEST_F(BoardScreenTest, TheOfficesCrewsDecisionsAndLatestIssue) {
    j.start(" 1", " 1", {"1", "2", "3"}, now - 3000);
    // The finish sheet pads the number of car 2, and it must still meet its entry and its penalty.
    j.finish(" 1", " 1", {{"1", "5.00.0"}, {" 2", "5.05.0"}, {"3", "5.20.0"}}, now - 2000);
    s.office.entries = {{"1", "Rossi", "Bianchi", "", "A"},
                        {"2", "Verdi", "", "", "B"},
                        {"3", "Neri", "Galli", "", "A"},
                        {"4", "CittÃ ", "", "", "B"}};
    // Hundredths of a second: car 1 goes from 5:00.0 to 5:10.0 on the stage, behind car 2 at
    // 5:05.0. The minute given to car 2 names no stage, so it waits for the standings and takes
    // the car there to 6:05.0 and third place.
    s.office.penalties = {{1, "1", "1", 1000, "partenza anticipata"},
                          {2, "2", "", 6000, "ritardo al CO"}};
    s.office.statuses = {{3, "4", CarStatus::notStarted, "", "non presentata"}};
    s.office.latest = {3, "CLASSIFICA PROVVISORIA N. 3 dopo la PS 1", "2027-01-03 10:15:00"};
    run({[&] { typeText("\t"); },
         [&] {
             EXPECT_EQ(rowText(3, 25, 54),
                       "TEMPO       DISTACCO    CLASSE POS DIST.CL. EQUIPAGGIO");
             EXPECT_EQ(rowText(4, 1, 67), "   1 2        5:05.0" + Text(17, ' ') + " B        1" +
                                              Text(13, ' ') + "Verdi" + Text(1, ' '));
             // Decision and crew share the last column; the decision comes first, because the text
             // is cut at the edge of the screen and the crew is what may be lost.
             EXPECT_EQ(rowText(5, 38, 43),
                       " A        1" + Text(12, ' ') + " PENALITA' 0:10.0 p\xaf")
                 << "the decision and its reason before the crew";
             EXPECT_EQ(rowText(6, 38, 36), " A        2 +0:10.0     Neri / Galli")
                 << "second in its class, third on the stage";
             typeText("\t");
         },
         [&] {
             EXPECT_EQ(rowText(3, 25, 54),
                       "TOTALE      DISTACCO    CLASSE POS DIST.CL. EQUIPAGGIO");
             EXPECT_EQ(rowText(4, 1, 20), "   1 1        5:10.0");
             EXPECT_EQ(rowText(5, 38, 36), " A        2 +0:10.0     Neri / Galli");
             EXPECT_EQ(rowText(6, 1, 20), "   3 2        6:05.0") << "its penalty on no stage";
             // Car 4 is on no sheet at all; the office's decision alone brings it into the list.
             EXPECT_EQ(rowText(20, 1, 36), " 4        NON PARTITA non presentata");
             EXPECT_EQ(rowText(21, 1, 40), " 2        PENALITA' 1:00.0 ritardo al CO");
             EXPECT_EQ(rowText(24, 1, 72),
                       " ULTIMA: CLASSIFICA PROVVISORIA N. 3 dopo la PS 1, 2027-01-03 10:15:00  ");
         }});
}

TEST_F(BoardScreenTest, TheBellRingsOnceForEachCarThatBecomesLate) {
    // Cars 1 and 2 have been out for 24 minutes and 30 seconds: not past 25 minutes, but past 24.
    // The half minute also leaves room for a slow run.
    j.start(" 1", " 1", {"1", "2"}, now - 24 * 60 - 30);
    j.start(" 1", " 2", {"3"}, now - 10 * 60);
    uint32_t before = screen.bells;
    run({[&] {
             EXPECT_EQ(screen.bells, before);
             typeText("-----");  // 25 minutes: none past them
         },
         [&] {
             EXPECT_EQ(screen.bells, before);
             // From 25 to 24 minutes: two cars pass the limit together, and the bell rings for
             // both. Lowering it further to 22 adds no car, as 3 has been out for only 10 minutes.
             typeText("-");
         },
         [&] {
             EXPECT_EQ(screen.bells, before + 2) << "once for each car";
             typeText("--");
         },
         [&] {
             EXPECT_EQ(screen.bells, before + 2) << "never again for a car already late";
             // This car is already an hour out when its sheet is recorded, so it is late the first
             // time the board sees it and must ring as well.
             j.start(" 1", " 3", {"4"}, now - 3600);
         },
         [&] { EXPECT_EQ(screen.bells, before + 3) << "a car late when its sheet comes"; }});
}

TEST_F(BoardScreenTest, FollowsTheJournalAsCrbaseWritesIt) {
    // The fixture has already opened a journal; it is closed before its file is removed, so that
    // the board starts with no file at the path.
    journalClose();
    std::filesystem::remove(j.path);
    run({[&] {
             // Only the first 40 columns are compared, because the length of the scratch path
             // differs and may fill the row.
             EXPECT_EQ(rowText(24, 1, 40), (" ARCHIVIO " + j.path + " NON TROVATO").substr(0, 40));
             EXPECT_EQ(colourAt(24, 2), attribute(12, 0));
             EXPECT_EQ(rowText(2, 1, 15), " NESSUNA PROVA ");
             // The journal is opened again while the board is running, and the board must pick it
             // up at its next drawing without being restarted.
             ASSERT_TRUE(journalOpen(j.path.c_str()));
             j.start(" 5", " 1", {"55"}, now - 60);
         },
         [&] {
             EXPECT_EQ(rowText(4, 1, 5), " 55  ");
             j.finish(" 5", " 1", {{"55", "9.58.1"}}, now);
         },
         [&] {
             EXPECT_EQ(rowText(4, 1, 5), "     ");
             EXPECT_EQ(rowText(4, 28, 16), " 55       9.58.1");
         }});
}

}  // namespace
