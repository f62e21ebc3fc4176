// Drawing of the station's working screen, all through the console's ordinary
// printing at the cursor.
#include "station/main_screen.h"

#include "console/clock.h"
#include "console/colours.h"
#include "console/screen.h"
#include "console/window.h"
#include "link/formats.h"
#include "station/records.h"

// Draws the screen in two parts: drawMainScreen lays the frame once from `settings`, and drawForm
// fills the rows above the help row from `sheet`, ending with drawProductName. The values are read
// at the moment of drawing, so a later change shows only after another draw. Positions are
// absolute, and both leave white on black for whatever prints next.
const char* const kCarLabels[5] = {"1) :", "2) :", "3) :", "4) :", "5) :"};

namespace {

constexpr const char* kHelp = " TAB per immettere i dati                         ALT-X per uscire";
constexpr char kFullBlock = static_cast<char>(219);

}  // namespace

Text screenNumber(int16_t n) {
    return numberText(n) + " ";
}

void drawMainScreen() {
    clearPrintArea();
    setColours(kLightRed);
    moveCursor(14, 1);
    writeText(Text(kColumns, kFullBlock));

    setColours(kWhite, kBlue);
    moveCursor(1, 1);
    writeText(Text(kColumns, ' '));
    moveCursor(1, 1);
    // roleLabel is indexed only for roles 1 and 2; any other role gives an empty label.
    Text label = settings.role >= 1 && settings.role <= 2 ? roleLabel[settings.role] : "";
    writeLine("R.C.C.    " + label + screenNumber(settings.stage) + "    DIREZ. " +
              settings.raceDirection + Text(14, ' ') + dateText());

    windowRow = 18;
    windowColumn = 1;

    setColours(kYellow, kBlack);
    moveCursor(13, 1);
    writeLine(kHelp);
    setColours(kWhite, kBlack);
}

void drawForm() {
    setColours(kWhite, kBlack);
    moveCursor(3, 2);
    writeLine(kSheetNumberLabel + screenNumber(sheet.number));
    // Line i goes to row 5 + i, so i = 4 lands on row 9. kCarLabels has five entries, which bounds
    // kSheetLines.
    for (int i = 0; i < kSheetLines; ++i) {
        moveCursor(5 + i, 2);
        writeLine(kCarLabels[i] + sheet.carNumbers[i]);
        moveCursor(5 + i, 20);
        writeLine(kTimeLabel + sheet.times[i]);
    }
    moveCursor(11, 2);
    writeLine(kCommentLabel + sheet.comment);
    moveCursor(12, 2);
    writeLine(kMessageLabel + sheet.message);
    moveCursor(5, 40);
    writeLine(kAnswerLabel);
    drawProductName();
}

void drawProductName() {
    setColours(kLightRed, kBlack);
    moveCursor(6, 40);
    writeLine("Rilievo ");
    moveCursor(7, 40);
    writeLine("Cronometria ");
    moveCursor(8, 40);
    writeLine("Corse ");
    setColours(kWhite, kBlack);
}
