/*
 * Writes messages into the message window and checks where the text lands, where the mark (code
 * 219) stands, and which colours, area and cursor are left behind. The write position is kept in
 * globals, so a message goes on where the last one stopped; tests set it by hand to begin
 * elsewhere. The last test selects the server variant, which writes in the message colour and
 * passes its texts to a log function.
 */
#include "console/window.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/screen.h"
#include "tests/support/console_fixture.h"

using WindowTest = ConsoleTest;

namespace {

constexpr uint8_t kMark = 219;

// The mark must stand at the write position, in 14 on 0 whatever colour the text has.
void expectMarkAt(int row, int column) {
    EXPECT_EQ(windowRow, row);
    EXPECT_EQ(windowColumn, column);
    EXPECT_EQ(cellAt(row, column).code, kMark);
    EXPECT_EQ(colourAt(row, column), attribute(14, 0));
}

std::vector<Text> logged;
void logText(const Text& t) {
    logged.push_back(t);
}

}  // namespace

TEST_F(WindowTest, TextEndingInColumn80AboveTheLastRow) {
    showMessage(Text(80, 'x'));
    EXPECT_EQ(rowText(18), Text(80, 'x'));
    expectMarkAt(19, 1);
}

TEST_F(WindowTest, TextEndingInColumn80OnTheLastRow) {
    windowRow = 25;
    showMessage(Text(80, 'y'));
    // The write position is column 1 of the last row; the mark scrolled the window.
    EXPECT_EQ(rowText(24), Text(80, 'y'));
    expectMarkAt(25, 1);
    // The new text starts on the mark and replaces it; the mark reappears behind the text, in
    // column 5.
    showMessage("next");
    EXPECT_EQ(rowText(25, 1, 5), Text("next") + static_cast<char>(kMark));
}

TEST_F(WindowTest, LineEndsAndBackspace) {
    struct Case {
        const char* name;
        Text text;
        Text row18, row19;
        int markRow, markColumn;
    };
    // Byte \xdb is the mark. In "abc\b\b" the position goes back from column 4 to 2, so the mark
    // covers the b while the c stays, giving "a\xdbc".
    const std::vector<Case> cases = {
        {"CR LF is one line end", "ab\r\ncd", "ab  ", "cd\xdb ", 19, 3},
        {"LF alone does nothing", "ab\ncd", "abcd", "    ", 18, 5},
        {"backspace then a character overwrites", "ab\bX", "aX\xdb ", "    ", 18, 3},
        {"backspace does not erase", "abc\b\b",
         "a\xdb"
         "c ",
         "    ", 18, 2},
        {"backspace in column 1 shows its glyph", "\bZ", "\x08Z\xdb ", "    ", 18, 3},
    };
    for (const Case& c : cases) {
        resetScreen();
        // The previous case moved the write position, so it is set again along with the screen.
        windowRow = 18;
        windowColumn = 1;
        showMessage(c.text);
        EXPECT_EQ(rowText(18, 1, 4), c.row18) << c.name;
        EXPECT_EQ(rowText(19, 1, 4), c.row19) << c.name;
        EXPECT_EQ(windowRow, c.markRow) << c.name;
        EXPECT_EQ(windowColumn, c.markColumn) << c.name;
    }
}

TEST_F(WindowTest, StationColoursAndPrintAreaAroundACall) {
    windowColumn = 5;
    putScreenByte(18, 5, kMark);
    setColours(12, 1);
    showMessage("hi");
    EXPECT_EQ(rowText(18, 5, 3), "hi\xdb");
    EXPECT_EQ(colourAt(18, 5), attribute(12, 1));  // the caller's colours
    // The call does not bring back the caller's 12 on 1: it leaves 15 on 0, area 1-14 and the
    // cursor at the top, so a caller has to set its own colours again.
    EXPECT_EQ(screen.foreground, 15);
    EXPECT_EQ(screen.background, 0);
    EXPECT_EQ(screen.areaTop, 1);
    EXPECT_EQ(screen.areaBottom, 14);
    EXPECT_EQ(cursorRow(), 1);
    EXPECT_EQ(cursorColumn(), 1);
    // Rows above the window never move when it scrolls.
    putScreenByte(14, 1, 'K');
    windowRow = 25;
    windowColumn = 1;
    // The two line ends on row 25 scroll the window twice, lifting a to row 23 and b to row 24.
    showMessage("a\rb\rc");
    EXPECT_EQ(cellAt(14, 1).code, 'K');
    EXPECT_EQ(rowText(23, 1, 1) + rowText(24, 1, 1) + rowText(25, 1, 1), "abc");
}

TEST_F(WindowTest, HideAndShowTheMark) {
    windowRow = 20;
    windowColumn = 7;
    showWindowMark();
    expectMarkAt(20, 7);
    EXPECT_EQ(screen.areaBottom, 14);
    hideWindowMark();
    EXPECT_EQ(cellAt(20, 7).code, ' ');
    EXPECT_EQ(screen.areaTop, 1);
    EXPECT_EQ(screen.areaBottom, 14);
}

TEST_F(WindowTest, ServerWritesInMessageColourAndHandsEveryTextToTheLog) {
    logged.clear();
    selectWindowVariant(WindowVariant::server);
    setLogHandOff(logText);
    setPrintArea(2, 25);
    windowRow = 2;
    windowColumn = 1;
    messageColour = 11;
    // An empty text still draws the mark and still reaches the log.
    showMessage("");
    expectMarkAt(2, 1);
    // CR LF is a single line end, so the mark moves down one row, not two; the log gets the text
    // with both bytes.
    showMessage("ab\r\n");
    EXPECT_EQ(colourAt(2, 1), attribute(11, 0));
    expectMarkAt(3, 1);
    EXPECT_EQ(logged, (std::vector<Text>{"", "ab\r\n"}));
    EXPECT_EQ(screen.foreground, 11);
    EXPECT_EQ(screen.areaTop, 2);
    EXPECT_EQ(screen.areaBottom, 25);
}
