// The station's working screen: title row, form, help row, bar, and the clock
// bytes in row 1.
#include "station/main_screen.h"

#include <gtest/gtest.h>

#include "console/screen.h"
#include "console/window.h"
#include "station/clock_tick.h"
#include "station/sheet_entry.h"
#include "station/tests/station_fixture.h"

namespace {

// Starts the station from a given configuration text and reads the drawn screen back, characters
// and colours alike. startAs writes the file before startStation, since the title row is drawn
// from the settings read there. The form is drawn from the global sheet, and the later tests
// change that sheet or the clock after the start and look at what is redrawn. Date and time are
// fixed by the fixture, so whole rows can be compared exactly.
class MainScreenTest : public StationTest {
  protected:
    void startAs(const Text& file) {
        writeConfig(file);
        startStation();
    }
};

TEST_F(MainScreenTest, TitleRow) {
    struct Case {
        const char* file;
        Text title;
    };
    const Text date = "12-22-2026";
    // A number keeps a place for its sign, so stage 3 shows as "P. 3" and stage -2 as "P.-2". The
    // role fills nine columns, and without a role the title says ARRIVO. The date follows the race
    // direction's name after 14 blanks, so it moves with the length of that name: DIREZ1 ends in
    // column 41 and the date starts in 56, while D puts it in 51.
    const Case cases[] = {
        {"STAZIONE PARTENZA\nPROVA 3\nDIREZIONE DIREZ1\n",
         "R.C.C.    PARTENZA P. 3     DIREZ. DIREZ1" + Text(14, ' ') + date},
        {"STAZIONE ARRIVO\nPROVA 0\nDIREZIONE D\n",
         "R.C.C.    ARRIVO   P. 0     DIREZ. D" + Text(14, ' ') + date},
        {"PROVA -2\n", "R.C.C.    ARRIVO   P.-2     DIREZ. " + Text(14, ' ') + date},
    };
    for (const Case& c : cases) {
        resetScreen();
        // The last case gives no race direction and could otherwise still show the D of the case
        // before.
        settings = StationSettings{};
        startAs(c.file);
        EXPECT_EQ(rowText(1), c.title + Text(80 - c.title.size(), ' ')) << c.file;
        for (int column = 1; column <= 80; ++column) {
            EXPECT_EQ(colourAt(1, column), attribute(15, 1)) << column;
        }
    }
}

TEST_F(MainScreenTest, DateOfTheFirstCaseStandsInColumns56To65) {
    startAs("STAZIONE PARTENZA\nPROVA 3\nDIREZIONE DIREZ1\n");
    EXPECT_EQ(rowText(1, 56, 10), "12-22-2026");
    EXPECT_EQ(rowText(1, 66, 15), Text(15, ' '));
}

TEST_F(MainScreenTest, HelpRowAndBar) {
    startAs("");
    const Text help = " TAB per immettere i dati                         ALT-X per uscire";
    // Guards the expected text itself: the colour loop below runs over exactly these 66 columns.
    ASSERT_EQ(help.size(), 66u);
    EXPECT_EQ(rowText(13), help + Text(14, ' '));
    EXPECT_EQ(rowText(13, 2, 3), "TAB");
    EXPECT_EQ(rowText(13, 51, 5), "ALT-X");
    for (int column = 1; column <= 66; ++column) {
        EXPECT_EQ(colourAt(13, column), attribute(14, 0)) << column;
    }
    EXPECT_EQ(rowText(14), Text(80, '\xDB'));
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(attributeForeground(colourAt(14, column)), 12) << column;
        EXPECT_EQ(attributeBackground(colourAt(14, column)), 0) << column;
    }
}

TEST_F(MainScreenTest, EmptyForm) {
    startAs("");
    EXPECT_EQ(rowText(2), Text(80, ' '));
    EXPECT_EQ(rowText(3), " NUMERO FOGLIO 1 " + Text(63, ' '));
    EXPECT_EQ(rowText(4), Text(80, ' '));
    // The fifth row has nothing on its right side.
    const char* rightSide[5] = {"TRASMETTO (S/N):", "Rilievo ", "Cronometria ", "Corse ", ""};
    for (int i = 0; i < 5; ++i) {
        // The row number and its colon take 5 columns, 14 blanks follow, TEMPO stands in 20 to 26,
        // and 13 blanks put the right side at column 40, where the colours are checked below.
        Text row = " " + Text(1, '1' + i) + ") :" + Text(14, ' ') + "TEMPO :" + Text(13, ' ');
        row += rightSide[i];
        EXPECT_EQ(rowText(5 + i), row + Text(80 - row.size(), ' ')) << i;
    }
    EXPECT_EQ(rowText(10), Text(80, ' '));
    EXPECT_EQ(rowText(11), " COMMENTO DATI  :" + Text(63, ' '));
    EXPECT_EQ(rowText(12), " MESSAGGIO      :" + Text(63, ' '));
    EXPECT_EQ(colourAt(3, 2), attribute(15, 0));
    EXPECT_EQ(colourAt(5, 40), attribute(15, 0));
    EXPECT_EQ(colourAt(11, 17), attribute(15, 0));
    // The three remarks have a colour of their own, while the question in row 5 keeps that of the
    // form.
    for (int row = 6; row <= 8; ++row) EXPECT_EQ(colourAt(row, 40), attribute(12, 0)) << row;
    // Drawing the form must leave the ordinary colours set for whatever is written next.
    EXPECT_EQ(screen.foreground, 15);
    EXPECT_EQ(screen.background, 0);
}

TEST_F(MainScreenTest, FormShowsTheSheetsValues) {
    startAs("");
    sheet.number = -7;
    sheet.carNumbers[0] = "101";
    sheet.times[4] = "10.25.3";
    sheet.comment = "tutto ok";
    sheet.message = "ciao";
    // Clearing empties the texts but keeps the sheet number: the texts have to be filled in again
    // below, while row 3 still shows -7.
    clearForm();
    EXPECT_TRUE(sheet.comment.empty());
    sheet.carNumbers[0] = "101";
    sheet.times[4] = "10.25.3";
    sheet.comment = "tutto ok";
    sheet.message = "ciao";
    drawForm();
    EXPECT_EQ(rowText(3, 1, 18), " NUMERO FOGLIO-7  ");
    EXPECT_EQ(rowText(5, 1, 10), " 1) :101  ");
    // The times count from 0 and the rows from 5, so times[4] stands in row 9.
    EXPECT_EQ(rowText(9, 20, 15), "TEMPO :10.25.3 ");
    EXPECT_EQ(rowText(11, 1, 26), " COMMENTO DATI  :tutto ok ");
    EXPECT_EQ(rowText(12, 1, 22), " MESSAGGIO      :ciao ");
}

TEST_F(MainScreenTest, WindowStartsAtRow18WithoutAMark) {
    startAs("");
    EXPECT_EQ(windowRow, 18);
    EXPECT_EQ(windowColumn, 1);
    // The window's position is set at the start, but its block mark must not be drawn before any
    // text has come.
    for (int row = 15; row <= 25; ++row) EXPECT_EQ(rowText(row), Text(80, ' ')) << row;
}

TEST_F(MainScreenTest, ClockTickWritesOnlyTheEightDigitBytes) {
    startAs("STAZIONE PARTENZA\nDIREZIONE DIREZ1\n");
    EXPECT_EQ(rowText(1, 72, 8), Text(8, ' '));
    // Cursor, colours and print area get unusual values, so a tick that changes them and does not
    // put them back is noticed.
    moveCursor(7, 33);
    setColours(3, 5);
    setPrintArea(2, 9);
    moveCursor(4, 11);
    const Screen before = screen;
    // The last field, 50, takes 09:05:59 up to the next second, and the carry must reach the
    // minutes: 09:06:00.
    fixedTime = TimeOfDay{2026, 12, 22, 9, 5, 59, 50};
    clockTick();
    EXPECT_EQ(rowText(1, 72, 8), "09:06:00");
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const Cell& was = before.cells[row - 1][column - 1];
            const Cell& is = cellAt(row, column);
            // The colour must stay the same even under the digits; just the characters in columns
            // 72 to 79 may differ.
            EXPECT_EQ(is.colour, was.colour);
            if (row != 1 || column < 72 || column > 79) {
                EXPECT_EQ(is.code, was.code);
            }
        }
    }
    EXPECT_EQ(screen.row, before.row);
    EXPECT_EQ(screen.column, before.column);
    EXPECT_EQ(screen.lineEndPending, before.lineEndPending);
    EXPECT_EQ(screen.foreground, before.foreground);
    EXPECT_EQ(screen.background, before.background);
    EXPECT_EQ(screen.areaTop, before.areaTop);
    EXPECT_EQ(screen.areaBottom, before.areaBottom);
}

}  // namespace
