// The 80x25 colour text screen as a model in memory, and the console
// operations that act on it. The model is the truth: the renderer shows it in
// the terminal, and tests look at its cells, colours and cursor.
//
// Rows and columns count from 1. Colours are the 16 PC text colours by number
// (named in console/colours.h); foreground 0-31 (16-31 blink), background 0-15
// (shown modulo 8).
// An out-of-range argument is a program-wide error (raiseError) and the
// operation does nothing.
#pragma once

#include <cstdint>

#include "console/colours.h"
#include "console/text.h"

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// A colour attribute as the PC stores it: bits 0-3 foreground, bits 4-6
// background (modulo 8), bit 7 blink.
inline constexpr uint8_t attribute(int foreground, int background) {
    return static_cast<uint8_t>((foreground & 15) | ((background & 7) << 4) |
                                (foreground >= 16 ? 0x80 : 0));
}
inline constexpr int attributeForeground(uint8_t a) {
    return a & 15;
}
inline constexpr int attributeBackground(uint8_t a) {
    return (a >> 4) & 7;
}
inline constexpr bool attributeBlinks(uint8_t a) {
    return (a & 0x80) != 0;
}

struct Cell {
    uint8_t code = ' ';
    uint8_t colour = attribute(kPlainForeground, kPlainBackground);
};

// The screen: cells, cursor, current colours and print area. One per program.
struct Screen {
    Cell cells[kRows][kColumns];  // cells[row - 1][column - 1]
    int16_t row = 1;              // cursor row, 1-25
    int16_t column = 1;           // cursor column, 1-80
    bool lineEndPending = false;  // a character was printed in column 80
    int16_t foreground = kPlainForeground;
    int16_t background = kPlainBackground;
    int16_t areaTop = 1;  // print area rows
    int16_t areaBottom = 24;
    uint32_t bells = 0;  // how often code 7 rang the bell
};

extern Screen screen;

// Rings the terminal's bell once: counted in the model, sent by the
// renderer at its next render.
void ringBell();

// Puts the screen in its start state: all cells blank in 7 on 0, cursor at
// (1, 1), colours 7 on 0, print area rows 1-24.
void resetScreen();

// The cell at (row, column); both must be in range (no error trap here).
inline const Cell& cellAt(int row, int column) {
    return screen.cells[row - 1][column - 1];
}

// Colours for later output. `background` < 0 leaves the background unchanged.
void setColours(int foreground, int background = -1);

// Print area rows top..bottom, 1 <= top <= bottom <= 25; cursor to (top, 1).
void setPrintArea(int top, int bottom);

// Blanks the print area in the current colours; cursor to (top, 1).
void clearPrintArea();

// Cursor to (row, column): column 1-80, row inside the print area or 25.
void moveCursor(int row, int column);

// The cursor position. While a line end is pending after column 80 it reads as
// column 1 of the next row (of the same row on the print area's last row).
int16_t cursorRow();
int16_t cursorColumn();

// Prints t at the cursor in the current colours, with the console's control
// codes: 7 bell, 9 tab to column 8k+1, 10 and 13 line end, 11 home, 12 clear,
// 28-31 right/left/up/down; every other code prints as its glyph.
void writeText(const Text& t);

// writeText(t), then a line end.
void writeLine(const Text& t);

// Stores a character code in the cell (row, column); colours, cursor and
// print area stay untouched.
void putScreenByte(int row, int column, int code);

// The text of `count` cells of one row starting at column (for tests and
// diagnostics); codes as stored.
Text rowText(int row, int column = 1, int count = kColumns);
