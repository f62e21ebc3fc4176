/*
 * Drives the screen model through its text, cursor, colour and area calls and reads back the
 * cells, colours and cursor. Much depends on the delayed line end: a character in column 80 does
 * not scroll at once, but leaves a line end pending that later output carries out. The screen is
 * one shared global, so the table tests reset it before each case. Refused calls are checked
 * against a copy taken just before, and date and time texts against a pinned clock.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "console/clock.h"
#include "console/errortrap.h"
#include "tests/support/console_fixture.h"

using ScreenTest = ConsoleTest;

namespace {

// lineEndPending is compared as well, because two screens can show the same cells and still differ
// in what the next character does.
bool sameScreen(const Screen& a, const Screen& b) {
    return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.row == b.row &&
           a.column == b.column && a.lineEndPending == b.lineEndPending &&
           a.foreground == b.foreground && a.background == b.background && a.areaTop == b.areaTop &&
           a.areaBottom == b.areaBottom;
}

}  // namespace

TEST_F(ScreenTest, PendingLineEndAfterColumn80ReadsAsNextRow) {
    moveCursor(3, 79);
    // The a goes to column 79 and the b to column 80, which leaves the line end pending.
    writeText("ab");
    EXPECT_EQ(cursorRow(), 4);
    EXPECT_EQ(cursorColumn(), 1);
    writeText("\r");  // a line end resolves the pending one: no empty row
    EXPECT_EQ(cursorRow(), 4);
    EXPECT_EQ(cursorColumn(), 1);
    moveCursor(3, 80);
    writeText("xy");  // the next character makes the line end first
    EXPECT_EQ(cellAt(3, 80).code, 'x');
    EXPECT_EQ(cellAt(4, 1).code, 'y');
    EXPECT_EQ(cursorColumn(), 2);
}

TEST_F(ScreenTest, PendingLineEndOnTheAreasLastRowScrollsOnlyWhenPrintingGoesOn) {
    // Row 12 is the area's last, so there is no next row to report; the cursor reads as column 1
    // of the same row until the scroll is made.
    setPrintArea(10, 12);
    moveCursor(12, 79);
    writeText("ab");
    EXPECT_EQ(cursorRow(), 12);  // same row, column 1
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(rowText(12, 79, 2), "ab");  // not scrolled yet
    writeText("\r");                      // one line end: one scroll
    EXPECT_EQ(rowText(11, 79, 2), "ab");
    EXPECT_EQ(rowText(12, 79, 2), "  ");
    // The c fills column 80 and leaves a line end pending, which the d carries out. That one
    // scroll lifts c to row 11 and the earlier ab from row 11 to row 10.
    moveCursor(12, 80);
    writeText("cd");
    EXPECT_EQ(cellAt(11, 80).code, 'c');
    EXPECT_EQ(cellAt(12, 1).code, 'd');
    EXPECT_EQ(rowText(10, 79, 2), "ab");
}

TEST_F(ScreenTest, ScrollingMovesOnlyTheAreaAndBlanksInCurrentColours) {
    // Gives each row its own letter, A on row 1 to Y on row 25, so a row moved outside the area
    // would show.
    for (int r = 1; r <= kRows; ++r) putScreenByte(r, 1, 'A' + r - 1);
    setPrintArea(5, 10);
    setColours(14, 1);
    moveCursor(10, 1);
    // From the first line on, each line end falls on the area's last row and scrolls it. The last
    // z therefore ends on row 9, above a fresh blank row 10.
    for (int i = 0; i < 20; ++i) writeLine("z");
    for (int r = 1; r <= kRows; ++r) {
        if (r >= 5 && r <= 10) continue;
        EXPECT_EQ(cellAt(r, 1).code, 'A' + r - 1) << r;
    }
    EXPECT_EQ(rowText(9, 1, 2), "z ");
    EXPECT_EQ(rowText(10, 1, 80), Text(80, ' '));
    EXPECT_EQ(colourAt(10, 40), attribute(14, 1));
    EXPECT_EQ(cursorRow(), 10);
}

TEST_F(ScreenTest, ControlCodes) {
    struct Case {
        const char* name;
        int row, column;  // cursor before, inside area 5-10
        Text text;
        int wantRow, wantColumn;
    };
    // Tab stops are 1, 9, 17 and so on. From column 75 the next would be 81, past the row, so the
    // tab acts as a line end. The cursor codes 28-31 stop at the area's edges instead of
    // scrolling.
    const std::vector<Case> cases = {
        {"bell", 6, 5, "\x07", 6, 5},
        {"tab from 1", 6, 1, "\t", 6, 9},
        {"tab from 5", 6, 5, "\t", 6, 9},
        {"tab from 9", 6, 9, "\t", 6, 17},
        {"tab from 75 ends the row", 6, 75, "\t", 7, 1},
        {"line feed", 6, 5, "\n", 7, 1},
        {"carriage return", 6, 5, "\r", 7, 1},
        {"home", 8, 5, "\x0b", 5, 1},
        {"right", 6, 5, "\x1c", 6, 6},
        {"right from 80", 6, 80, "\x1c", 7, 1},
        {"right at the end of the area", 10, 80, "\x1c", 10, 80},
        {"left", 6, 5, "\x1d", 6, 4},
        {"left from 1", 6, 1, "\x1d", 5, 80},
        {"left at the start of the area", 5, 1, "\x1d", 5, 1},
        {"up", 6, 5, "\x1e", 5, 5},
        {"up at the top", 5, 5, "\x1e", 5, 5},
        {"down", 6, 5, "\x1f", 7, 5},
        {"down at the bottom does not scroll", 10, 5, "\x1f", 10, 5},
    };
    for (const Case& c : cases) {
        resetScreen();
        // A mark in the area's top row: a scroll of a single row would push it out.
        putScreenByte(5, 1, 'T');
        setPrintArea(5, 10);
        moveCursor(c.row, c.column);
        writeText(c.text);
        EXPECT_EQ(cursorRow(), c.wantRow) << c.name;
        EXPECT_EQ(cursorColumn(), c.wantColumn) << c.name;
        EXPECT_EQ(cellAt(5, 1).code, 'T') << c.name << ": nothing scrolled";
    }
    resetScreen();
    writeText("\x07\x07");
    EXPECT_EQ(screen.bells, 2u);
    EXPECT_EQ(cellAt(1, 1).code, ' ');

    setPrintArea(5, 10);
    setColours(15, 4);
    // Rows 4 and 11 touch the area on both sides, so these marks show whether the form feed clears
    // beyond it.
    putScreenByte(4, 1, 'K');
    putScreenByte(11, 1, 'K');
    moveCursor(7, 7);
    writeText("\x0c");
    EXPECT_EQ(cursorRow(), 5);
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(colourAt(10, 80), attribute(15, 4));
    EXPECT_EQ(cellAt(4, 1).code, 'K');
    EXPECT_EQ(cellAt(11, 1).code, 'K');
}

TEST_F(ScreenTest, OtherControlCodesPrintAsGlyphs) {
    Text codes;
    // Leaves out 7, 9-13 and 28-31, which act on the cursor, screen or bell. What remains, 0 and
    // backspace included, must take one cell each and advance the cursor by one.
    for (int c = 0; c < 32; ++c) {
        if (c != 7 && c != 9 && c != 10 && c != 11 && c != 12 && c != 13 && c < 28) {
            codes.push_back(static_cast<char>(c));
        }
    }
    codes.push_back(static_cast<char>(127));
    codes.push_back(static_cast<char>(255));
    moveCursor(2, 1);
    writeText(codes);
    EXPECT_EQ(rowText(2, 1, static_cast<int>(codes.size())), codes);
    EXPECT_EQ(cursorColumn(), static_cast<int>(codes.size()) + 1);
}

TEST_F(ScreenTest, OutOfRangeCallsSetTheErrorFlagAndDoNothing) {
    // Each call runs with the print area at rows 3-20 and the cursor at 4,4, so rows 2 and 24 are
    // on the screen but outside the area.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"foreground 32", [] { setColours(32, 0); }},
        {"foreground -1", [] { setColours(-1); }},
        {"background 16", [] { setColours(7, 16); }},
        {"area top 0", [] { setPrintArea(0, 5); }},
        {"area bottom 26", [] { setPrintArea(5, 26); }},
        {"area upside down", [] { setPrintArea(6, 5); }},
        {"row above the area", [] { moveCursor(2, 1); }},
        {"row below the area", [] { moveCursor(24, 1); }},
        {"column 0", [] { moveCursor(4, 0); }},
        {"column 81 on row 25", [] { moveCursor(25, 81); }},
        {"byte row 26", [] { putScreenByte(26, 1, 'x'); }},
        {"byte column 0", [] { putScreenByte(1, 0, 'x'); }},
        {"byte code 256", [] { putScreenByte(1, 1, 256); }},
    };
    for (const auto& [name, call] : calls) {
        resetScreen();
        setPrintArea(3, 20);
        moveCursor(4, 4);
        Screen before = screen;
        // Cleared after the set-up, so only the call under test can have set it.
        errorFlag = 0;
        call();
        EXPECT_EQ(errorFlag, 1) << name;
        EXPECT_TRUE(sameScreen(screen, before)) << name;
    }
    // Row 25 is always allowed, and the limits themselves are in range.
    resetScreen();
    errorFlag = 0;
    setPrintArea(1, 25);
    // An area of a single row is valid.
    setPrintArea(3, 3);
    moveCursor(25, 80);
    setColours(31, 15);
    putScreenByte(25, 80, 255);
    EXPECT_EQ(errorFlag, 0);
    EXPECT_EQ(cursorRow(), 25);
}

TEST_F(ScreenTest, PrintAreaAndCursorOperations) {
    moveCursor(10, 10);
    // Setting the area also takes the cursor to its top left corner, here away from row 10.
    setPrintArea(15, 25);
    EXPECT_EQ(cursorRow(), 15);
    EXPECT_EQ(cursorColumn(), 1);
    setColours(7, 1);
    moveCursor(20, 20);
    clearPrintArea();
    EXPECT_EQ(cursorRow(), 15);
    EXPECT_EQ(colourAt(25, 80), attribute(7, 1));
    // Row 14 lies just above the area and keeps its old colours through the clear.
    EXPECT_EQ(colourAt(14, 80), attribute(7, 0));
    setColours(12);  // background unchanged
    EXPECT_EQ(screen.background, 1);
    // The current foreground is 12 by now, yet the cell keeps 7 on 1 from the clear, because only
    // the code is replaced.
    putScreenByte(15, 1, 219);
    EXPECT_EQ(cellAt(15, 1).code, 219);
    EXPECT_EQ(colourAt(15, 1), attribute(7, 1));  // colours untouched
    EXPECT_EQ(cursorRow(), 15);
}

TEST_F(ScreenTest, DateAndTimeText) {
    // The time is rounded to the nearest second: 49 hundredths are dropped, 50 add a second.
    fixedTime = TimeOfDay{2026, 3, 7, 9, 5, 9, 49};
    EXPECT_EQ(dateText(), "03-07-2026");
    EXPECT_EQ(timeText(), "09:05:09");
    fixedTime.hundredths = 50;
    EXPECT_EQ(timeText(), "09:05:10");
    // Rounding up carries through minutes and hours and wraps at midnight.
    fixedTime = TimeOfDay{2026, 3, 7, 23, 59, 59, 99};
    EXPECT_EQ(timeText(), "00:00:00");
    fixedTime = TimeOfDay{2026, 3, 7, 10, 59, 59, 70};
    EXPECT_EQ(timeText(), "11:00:00");
}
