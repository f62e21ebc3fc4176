#include "console/screen.h"

#include <gtest/gtest.h>

#include "console/errortrap.h"
#include "tests/support/console_fixture.h"

using ScreenTest = ConsoleTest;

TEST_F(ScreenTest, PendingLineEndAfterColumn80ReadsAsNextRow) {
    moveCursor(3, 79);
    writeText("ab");
    EXPECT_EQ(cursorRow(), 4);
    EXPECT_EQ(cursorColumn(), 1);
    writeText("\r");  // a line end resolves the pending one: no empty row
    EXPECT_EQ(cursorRow(), 4);
    EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(ScreenTest, LastRowOfAreaScrollsOnlyTheArea) {
    setPrintArea(15, 25);
    putScreenByte(14, 1, 'X');
    moveCursor(15, 1);
    writeText("top");
    moveCursor(25, 1);
    writeLine("bottom");
    EXPECT_EQ(rowText(24, 1, 6), "bottom");
    EXPECT_EQ(rowText(25, 1, 6), "      ");
    EXPECT_EQ(cellAt(14, 1).code, 'X');
    EXPECT_NE(rowText(15, 1, 3), "top");
}

TEST_F(ScreenTest, OutOfRangeCallsSetTheErrorFlagAndDoNothing) {
    moveCursor(2, 2);
    moveCursor(25, 81);
    EXPECT_EQ(errorFlag, 1);
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(cursorColumn(), 2);
}
