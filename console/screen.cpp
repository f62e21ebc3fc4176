// The text console model: printing, the pending line end after column 80,
// scrolling inside the print area, and the control codes.
#include "console/screen.h"

#include <cstring>

#include "console/control_codes.h"
#include "console/errortrap.h"

// The single model instance, which the functions below change in place. A glyph printed in column
// 80 leaves the cursor there with lineEndPending set, so a full last row scrolls only when
// something more is printed or a line end arrives.
Screen screen;

namespace {

uint8_t currentAttribute() {
    return attribute(screen.foreground, screen.background);
}

void blankRow(int row) {
    for (Cell& c : screen.cells[row - 1]) c = Cell{' ', currentAttribute()};
}

// Moves the rows below areaTop up by one and blanks the last in the current colours. With area
// 1-24, 23 rows move and row 24 is blanked; a one-row area moves none and is only blanked. Source
// and destination overlap, hence memmove.
void scrollArea() {
    const size_t rows = static_cast<size_t>(screen.areaBottom - screen.areaTop);
    std::memmove(&screen.cells[screen.areaTop - 1][0], &screen.cells[screen.areaTop][0],
                 rows * sizeof screen.cells[0]);
    blankRow(screen.areaBottom);
}

// Line end: column 1 of the next row; on the area's last row the area scrolls.
void lineEnd() {
    // Dropping the flag makes an explicit line end use up the pending one: 80 glyphs followed by
    // code 13 advance one row, not two.
    screen.lineEndPending = false;
    screen.column = 1;
    if (screen.row == screen.areaBottom) {
        scrollArea();
    } else if (screen.row < screen.areaBottom) {
        ++screen.row;
    }
    // A cursor below the area (row 25) stays on its row.
}

void resolvePending() {
    if (screen.lineEndPending) lineEnd();
}

void printGlyph(uint8_t code) {
    // Must come before the cell is indexed, because it can change row and column: after 80 glyphs
    // on row 3 of area 1-24, the next one lands at (4, 1).
    resolvePending();
    screen.cells[screen.row - 1][screen.column - 1] = Cell{code, currentAttribute()};
    if (screen.column == kColumns) {
        screen.lineEndPending = true;
    } else {
        ++screen.column;
    }
}

// Where a pending line end puts the cursor, without scrolling.
void settlePendingWithoutScroll() {
    // Cursor codes start from the position that cursorRow and cursorColumn report. With row 3
    // full, cursor left first settles at (4, 1), then steps back to (3, 80).
    if (!screen.lineEndPending) return;
    screen.lineEndPending = false;
    screen.column = 1;
    if (screen.row < screen.areaBottom) ++screen.row;
}

void home() {
    screen.lineEndPending = false;
    screen.row = screen.areaTop;
    screen.column = 1;
}

void printCode(uint8_t code) {
    switch (code) {
        case kBell:
            ringBell();
            return;
        case kTab:
            printGlyph(' ');
            while (!screen.lineEndPending && (screen.column - 1) % 8 != 0) printGlyph(' ');
            return;
        case kLF:
        case kCR:
            lineEnd();
            return;
        case kCursorHome:
            home();
            return;
        case kClearArea:
            clearPrintArea();
            return;
        case kCursorRight:
            settlePendingWithoutScroll();
            if (screen.column < kColumns) {
                ++screen.column;
            } else if (screen.row < screen.areaBottom) {
                screen.column = 1;
                ++screen.row;
            }
            return;
        case kCursorLeft:
            settlePendingWithoutScroll();
            if (screen.column > 1) {
                --screen.column;
            } else if (screen.row > screen.areaTop) {
                screen.column = kColumns;
                --screen.row;
            }
            return;
        case kCursorUp:
            settlePendingWithoutScroll();
            if (screen.row > screen.areaTop) --screen.row;
            return;
        case kCursorDown:
            settlePendingWithoutScroll();
            if (screen.row < screen.areaBottom) ++screen.row;
            return;
        default:
            printGlyph(code);
    }
}

}  // namespace

void ringBell() {
    ++screen.bells;
}

void resetScreen() {
    screen = Screen{};
}

void setColours(int foreground, int background) {
    if (foreground < 0 || foreground > 31 || background > 15) {
        raiseError();
        return;
    }
    screen.foreground = static_cast<int16_t>(foreground);
    if (background >= 0) screen.background = static_cast<int16_t>(background);
}

void setPrintArea(int top, int bottom) {
    if (top < 1 || bottom > kRows || top > bottom) {
        raiseError();
        return;
    }
    screen.areaTop = static_cast<int16_t>(top);
    screen.areaBottom = static_cast<int16_t>(bottom);
    home();
}

void clearPrintArea() {
    for (int r = screen.areaTop; r <= screen.areaBottom; ++r) blankRow(r);
    home();
}

void moveCursor(int row, int column) {
    // Row 25 is accepted even when it lies below the area. There a line end only returns to column
    // 1, so text longer than the row overwrites it from the start.
    bool rowOk = (row >= screen.areaTop && row <= screen.areaBottom) || row == kRows;
    if (!rowOk || column < 1 || column > kColumns) {
        raiseError();
        return;
    }
    screen.lineEndPending = false;
    screen.row = static_cast<int16_t>(row);
    screen.column = static_cast<int16_t>(column);
}

int16_t cursorRow() {
    // Only reports where the cursor would settle; the flag stays set and nothing scrolls.
    if (screen.lineEndPending && screen.row < screen.areaBottom) return wrapAdd(screen.row, 1);
    return screen.row;
}

int16_t cursorColumn() {
    return screen.lineEndPending ? int16_t{1} : screen.column;
}

void writeText(const Text& t) {
    for (size_t i = 0; i < t.size(); ++i) printCode(codeAt(t, i));
}

void writeLine(const Text& t) {
    writeText(t);
    lineEnd();
}

void putScreenByte(int row, int column, int code) {
    if (row < 1 || row > kRows || column < 1 || column > kColumns || code < 0 || code > 255) {
        raiseError();
        return;
    }
    screen.cells[row - 1][column - 1].code = static_cast<uint8_t>(code);
}

Text rowText(int row, int column, int count) {
    Text t;
    // Stops at column 80, so the result can be shorter than count: column 78 with count 10 gives
    // three codes. Row and column are not checked.
    for (int c = column; c < column + count && c <= kColumns; ++c) {
        t.push_back(static_cast<char>(cellAt(row, c).code));
    }
    return t;
}
