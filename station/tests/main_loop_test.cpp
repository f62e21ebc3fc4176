// The station's start-up and main loop: the driver check, keys on the main
// screen, received text, the wait of an idle pass and ALT-X.
#include <gtest/gtest.h>

#include "console/errortrap.h"
#include "console/screen.h"
#include "console/window.h"
#include "station/tests/station_fixture.h"

namespace {

// Runs the station one pass at a time against a scripted driver, keyboard and waiter, and checks
// what each pass draws, sends and waits for. A pass first shows received text, then handles a key,
// and sleeps when it found neither. TAB is different: the form keeps reading keys inside that same
// pass until it is left. Each wait takes the next entry of waiter.actions, which is how a test
// makes something happen in the middle of a pass. Apart from the driver check, the tests call
// startStation first.
class MainLoopTest : public StationTest {};

TEST_F(MainLoopTest, AbsentDriverEndsWithItsMessageAndReadsNothing) {
    writeConfig("NOMINATIVO IW2ABC\n");
    setColours(15, 1);
    moveCursor(5, 5);
    writeText("prima");
    const Screen before = screen;
    // A null driver and one that reports itself absent must end the same way.
    for (bool nullDriver : {false, true}) {
        driver.isPresent = false;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(stationCheckDriver(nullDriver ? nullptr : &driver));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "DRIVER ASSENTE O CARICATO SULL INTERRUPT SBAGLIATO (&hFE)\n");
        EXPECT_EQ(driver.sent, "");
        EXPECT_EQ(driver.readyQueries, 0);
        // The file names a callsign, so an empty one shows that the configuration was not read.
        EXPECT_EQ(settings.ownCall, "");
        // Four blanks, five letters and 71 blanks make the 80 columns: the message goes to
        // standard output and the screen keeps its old text.
        EXPECT_EQ(rowText(5), "    prima" + Text(71, ' '));
        EXPECT_EQ(screen.row, before.row);
        EXPECT_EQ(millisecondsToClockTick(), -1);
    }
}

// Text that reaches the driver while the key is read is taken by the next
// pass; the pass does not sleep with it waiting.
TEST_F(MainLoopTest, PassDoesNotWaitWhileTheDriverHoldsText) {
    startStation();
    LateTextDriver late;
    late.late = "DIREZ> RICEVUTO FOGLIO N.  1\r";
    ScopedDriver scoped(&late);
    const int waitsBefore = waiter.waits;  // no scripted action: a wait would throw
    // The first pass finds the text too late to show it, so it must return without sleeping; the
    // second pass shows it.
    EXPECT_NO_THROW(EXPECT_TRUE(stationPass()));
    EXPECT_EQ(waiter.waits, waitsBefore);
    ASSERT_TRUE(stationPass());
    EXPECT_EQ(rowText(18, 1, 28), "DIREZ> RICEVUTO FOGLIO N.  1");
}

TEST_F(MainLoopTest, OrdinaryKeysGoToTheDriverOnePerPass) {
    startStation();
    const Screen before = screen;
    // Control codes and a byte above 127 must pass unchanged. TAB is left out because it opens the
    // form.
    const Text keys = Text("a5 \r\b\x1b\x01\x7f\x85", 9);
    typeText(keys);
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(stationPass());
        // After pass i the driver holds exactly i + 1 characters, so no pass takes two keys or
        // skips one.
        EXPECT_EQ(driver.sent, keys.substr(0, i + 1));
    }
    EXPECT_EQ(driver.sentTexts().size(), keys.size());
    EXPECT_EQ(waiter.waits, 0);
    // No local echo.
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            EXPECT_EQ(cellAt(row, column).code, before.cells[row - 1][column - 1].code);
        }
    }
}

TEST_F(MainLoopTest, ExtendedKeysOtherThanAltXDoNothing) {
    startStation();
    const Screen before = screen;
    for (int scan : {75, 77, 72, 80, 83, 59, 68, 30, 16}) {
        pushKey(extendedKey(scan));
        ASSERT_TRUE(stationPass()) << scan;
    }
    EXPECT_EQ(driver.sent, "");
    // An ignored key must not even ask the driver whether it is ready.
    EXPECT_EQ(driver.readyQueries, 0);
    EXPECT_EQ(waiter.waits, 0);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            EXPECT_EQ(cellAt(row, column).code, before.cells[row - 1][column - 1].code);
            EXPECT_EQ(colourAt(row, column), before.cells[row - 1][column - 1].colour);
        }
    }
}

TEST_F(MainLoopTest, AltXClearsTheWholeScreenAndSendsNothing) {
    startStation();
    driver.receive("ciao\r");
    ASSERT_TRUE(stationPass());
    // The last cell lies outside the print area, rows 1 to 14, so a clear limited to that area
    // would leave the Z.
    putScreenByte(25, 80, 'Z');
    pushKey(extendedKey(45));
    // False tells the caller to end the main loop.
    EXPECT_FALSE(stationPass());
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(rowText(row), Text(80, ' ')) << row;
    EXPECT_EQ(driver.sent, "");
    EXPECT_EQ(driver.readyQueries, 0);
}

TEST_F(MainLoopTest, AltXInsideTheFormIsAKeyOfTheEditor) {
    startStation();
    typeText("\t");
    pushKey(extendedKey(45));
    typeText("\t");
    EXPECT_TRUE(runPasses());
    EXPECT_EQ(rowText(1, 1, 6), "R.C.C.");
    // Leaving the form hands the driver one empty text; ALT-X adds nothing to it and does not end
    // the program.
    EXPECT_EQ(driver.sentTexts(), std::vector<Text>{""});
}

TEST_F(MainLoopTest, ReceivedTextIsShownBeforeTheKeyIsHandled) {
    startStation();
    driver.receive("IW2ABC> RICEVUTO FOGLIO N.  1\r\n");
    typeText("x");
    ASSERT_TRUE(stationPass());
    EXPECT_EQ(rowText(18, 1, 29), "IW2ABC> RICEVUTO FOGLIO N.  1");
    EXPECT_EQ(driver.sent, "x");
    // The line's CR moves the window on, so its block mark waits at the start of row 19.
    EXPECT_EQ(cellAt(19, 1).code, 219);
    // Writing in the window must give the print area back to the upper screen.
    EXPECT_EQ(screen.areaTop, 1);
    EXPECT_EQ(screen.areaBottom, 14);
}

TEST_F(MainLoopTest, TextArrivingDuringEntryIsShownAfterIt) {
    startStation();
    typeText("\t");
    // Runs when the form waits for a key: two lines arrive, then the TAB that closes the form. The
    // text stays with the driver until the next pass.
    waiter.actions.push_back([&] {
        driver.receive("uno\r");
        driver.receive("due\r");
        typeText("\t");
    });
    ASSERT_TRUE(stationPass());
    EXPECT_EQ(rowText(18, 1, 3), "\xDB  ");
    EXPECT_FALSE(driver.incoming.empty());
    ASSERT_TRUE(stationPass());
    EXPECT_EQ(rowText(18, 1, 3), "uno");
    EXPECT_EQ(rowText(19, 1, 3), "due");
}

TEST_F(MainLoopTest, AnIdlePassWaitsOnceAndABusyOneDoesNot) {
    startStation();
    // One empty action permits one wait; a second would find no action and throw.
    waiter.actions.push_back([] {});
    ASSERT_TRUE(stationPass());
    EXPECT_EQ(waiter.waits, 1);
    driver.receive("x");
    ASSERT_TRUE(stationPass());
    EXPECT_EQ(waiter.waits, 1);
    typeText("y");
    ASSERT_TRUE(stationPass());
    EXPECT_EQ(waiter.waits, 1);
}

TEST_F(MainLoopTest, SendWaitsForTheDriverToBeReady) {
    startStation();
    // Two refusals cost two waits inside the same pass, and the key is sent on the third answer
    // instead of being lost.
    driver.readyAnswers = {false, false, true};
    waiter.actions.push_back([] {});
    waiter.actions.push_back([] {});
    typeText("\r");
    ASSERT_TRUE(stationPass());
    EXPECT_EQ(waiter.waits, 2);
    EXPECT_EQ(driver.sent, "\r");
}

}  // namespace
