/*
 * Writes link text at a position kept in windowRow and windowColumn, so output elsewhere on the
 * screen does not move it. showMessage blanks the mark, writes the text, saves the cursor and
 * redraws the mark there. hideWindowMark and showWindowMark use the saved position without
 * changing it.
 */
#include "console/window.h"

#include "console/colours.h"
#include "console/control_codes.h"
#include "console/screen.h"

namespace {

// Where the window starts writing, and the server's text colour, until the
// program says otherwise.
constexpr int16_t kStartRow = 18;
constexpr int16_t kStartColumn = 1;
constexpr int16_t kStartMessageColour = kWhite;

WindowVariant variant = WindowVariant::station;
void (*logHandOff)(const Text&) = nullptr;

constexpr char kMark = static_cast<char>(219);
constexpr int16_t kMarkColour = kYellow;

}  // namespace

int16_t windowRow = kStartRow;
int16_t windowColumn = kStartColumn;
int16_t messageColour = kStartMessageColour;

void resetWindow() {
    variant = WindowVariant::station;
    windowRow = kStartRow;
    windowColumn = kStartColumn;
    messageColour = kStartMessageColour;
    logHandOff = nullptr;
}

void selectWindowVariant(WindowVariant v) {
    variant = v;
}

void setLogHandOff(void (*logText)(const Text& text)) {
    logHandOff = logText;
}

void showMessage(const Text& text) {
    const bool station = variant == WindowVariant::station;
    if (station) setPrintArea(15, 25);
    moveCursor(windowRow, windowColumn);
    writeText(" ");
    // Writing the blank moved the cursor on; it goes back so the text starts in the mark's own
    // cell.
    moveCursor(windowRow, windowColumn);
    if (!station) setColours(messageColour, kBlack);

    for (char ch : text) {
        if (ch == kBackspace && cursorColumn() > 1) {
            moveCursor(cursorRow(), cursorColumn() - 1);
        } else if (ch == kLF) {
            // A line feed prints nothing; CR already made the line end.
        } else {
            writeText(Text(1, ch));
        }
    }

    // Saved before the mark is drawn, so the next text overwrites it: "AB" written from column 1
    // leaves windowColumn at 3, under the mark.
    windowRow = cursorRow();
    windowColumn = cursorColumn();
    setColours(kMarkColour, kBlack);
    writeText(Text(1, kMark));
    if (station) {
        // The caller's colours are not restored: a station text in another colour needs setColours
        // before each call.
        setColours(kWhite, kBlack);
        setPrintArea(1, 14);
    } else {
        setColours(messageColour, kBlack);
        if (logHandOff) logHandOff(text);
    }
}

void hideWindowMark() {
    setPrintArea(15, 25);
    moveCursor(windowRow, windowColumn);
    writeText(" ");
    setPrintArea(1, 14);
}

void showWindowMark() {
    setPrintArea(15, 25);
    moveCursor(windowRow, windowColumn);
    setColours(kMarkColour, kBlack);
    writeText(Text(1, kMark));
    setColours(kWhite, kBlack);
    setPrintArea(1, 14);
}
