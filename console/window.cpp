#include "console/window.h"

#include "console/screen.h"

int16_t windowRow = 18;
int16_t windowColumn = 1;
int16_t messageColour = 15;

namespace {

WindowVariant variant = WindowVariant::station;
void (*logHandOff)(const Text&) = nullptr;

constexpr char kMark = static_cast<char>(219);

}  // namespace

void selectWindowVariant(WindowVariant v) { variant = v; }

void setLogHandOff(void (*logText)(const Text& text)) { logHandOff = logText; }

void showMessage(const Text& text) {
    const bool station = variant == WindowVariant::station;
    if (station) setPrintArea(15, 25);
    moveCursor(windowRow, windowColumn);
    writeText(" ");
    moveCursor(windowRow, windowColumn);
    if (!station) setColours(messageColour, 0);

    for (char ch : text) {
        if (ch == 8 && cursorColumn() > 1) {
            moveCursor(cursorRow(), cursorColumn() - 1);
        } else if (ch == 10) {
            // A line feed prints nothing; CR already made the line end.
        } else {
            writeText(Text(1, ch));
        }
    }

    windowRow = cursorRow();
    windowColumn = cursorColumn();
    setColours(14, 0);
    writeText(Text(1, kMark));
    if (station) {
        setColours(15, 0);
        setPrintArea(1, 14);
    } else {
        setColours(messageColour, 0);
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
    setColours(14, 0);
    writeText(Text(1, kMark));
    setColours(15, 0);
    setPrintArea(1, 14);
}
