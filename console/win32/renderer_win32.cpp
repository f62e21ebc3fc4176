// The renderer on Windows: the screen model written to a console screen
// buffer of its own as cells (WriteConsoleOutputW), the closest thing to the
// PC's screen memory. Each code byte is its code page 437 glyph in Unicode,
// each colour attribute the console's own (the same 16 colours, foreground in
// bits 0-3, background in bits 4-6; blinking is not shown). Our buffer and
// the window on it are 80x25 while the program runs; the buffer that was
// active is left untouched and made active again at the end, with the window
// it had.
#include <winsock_base.h>

#include <cstring>

#include "console/cp437.h"
#include "console/renderer.h"
#include "console/screen.h"

namespace {

HANDLE found = INVALID_HANDLE_VALUE;   // the buffer active when the program started
HANDLE buffer = INVALID_HANDLE_VALUE;  // ours
SMALL_RECT foundWindow{};              // the window of `found` at the start
bool haveFoundWindow = false;
int shownRows = kRows, shownColumns = kColumns;
Cell shadow[kRows][kColumns];
bool shadowValid = false;
uint32_t bellsShown = 0;

WORD consoleAttribute(uint8_t colour) {
    return static_cast<WORD>(attributeForeground(colour) | (attributeBackground(colour) << 4));
}

// The visible size of our buffer's window.
void measure() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(buffer, &info)) {
        shownRows = info.srWindow.Bottom - info.srWindow.Top + 1;
        shownColumns = info.srWindow.Right - info.srWindow.Left + 1;
    }
}

void writeSpan(int row, int first, int last) {
    CHAR_INFO cells[kColumns];
    for (int c = first; c <= last; ++c) {
        const Cell& cell = screen.cells[row][c];
        cells[c - first].Char.UnicodeChar = static_cast<WCHAR>(cp437Glyph(cell.code));
        cells[c - first].Attributes = consoleAttribute(cell.colour);
    }
    COORD size{static_cast<SHORT>(last - first + 1), 1};
    SMALL_RECT where{static_cast<SHORT>(first), static_cast<SHORT>(row), static_cast<SHORT>(last),
                     static_cast<SHORT>(row)};
    WriteConsoleOutputW(buffer, cells, size, COORD{0, 0}, &where);
}

void drawNotice() {
    if (shownRows >= kRows && shownColumns >= kColumns) return;
    if (shownRows < 1 || shownColumns < 1) return;
    int length = static_cast<int>(std::strlen(kTooSmallNotice));
    if (length > shownColumns) length = shownColumns;
    CHAR_INFO cells[kColumns];
    for (int i = 0; i < length; ++i) {
        cells[i].Char.UnicodeChar = static_cast<WCHAR>(kTooSmallNotice[i]);
        cells[i].Attributes = BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE;
    }
    int row = shownRows - 1;
    COORD size{static_cast<SHORT>(length), 1};
    SMALL_RECT where{0, static_cast<SHORT>(row), static_cast<SHORT>(length - 1),
                     static_cast<SHORT>(row)};
    WriteConsoleOutputW(buffer, cells, size, COORD{0, 0}, &where);
}

// Our buffer and its window exactly 80x25, so that no scroll bar shows and
// the mouse wheel has nothing to scroll: the window is first made no larger
// than that (a buffer may not be smaller than its window), then the buffer
// set, then the window grown to it where the screen leaves room. The window
// the program found is noted, to be given back.
void fitScreen() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    haveFoundWindow = GetConsoleScreenBufferInfo(found, &info) != 0;
    if (haveFoundWindow) foundWindow = info.srWindow;
    if (GetConsoleScreenBufferInfo(buffer, &info)) {
        SHORT width = info.srWindow.Right - info.srWindow.Left + 1;
        SHORT height = info.srWindow.Bottom - info.srWindow.Top + 1;
        SMALL_RECT smaller{0, 0, static_cast<SHORT>((width < kColumns ? width : kColumns) - 1),
                           static_cast<SHORT>((height < kRows ? height : kRows) - 1)};
        SetConsoleWindowInfo(buffer, TRUE, &smaller);
    }
    SetConsoleScreenBufferSize(buffer, COORD{kColumns, kRows});
    SMALL_RECT whole{0, 0, kColumns - 1, kRows - 1};
    SetConsoleWindowInfo(buffer, TRUE, &whole);
}

}  // namespace

bool startRenderer(FILE*, FILE*, const char*, bool) {
    if (buffer != INVALID_HANDLE_VALUE) return true;
    found = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (found == INVALID_HANDLE_VALUE || !GetConsoleMode(found, &mode)) return false;
    buffer =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer == INVALID_HANDLE_VALUE) return false;
    fitScreen();
    CONSOLE_CURSOR_INFO cursor{1, FALSE};
    SetConsoleCursorInfo(buffer, &cursor);
    SetConsoleActiveScreenBuffer(buffer);
    measure();
    shadowValid = false;
    bellsShown = screen.bells;
    renderScreen();
    return true;
}

void renderScreen() {
    if (buffer == INVALID_HANDLE_VALUE) return;
    bool changed = !shadowValid;
    for (int r = 0; r < kRows; ++r) {
        int first = -1, last = -1;
        for (int c = 0; c < kColumns; ++c) {
            const Cell& cell = screen.cells[r][c];
            Cell& old = shadow[r][c];
            if (shadowValid && cell.code == old.code && cell.colour == old.colour) continue;
            old = cell;
            if (first < 0) first = c;
            last = c;
        }
        if (first >= 0) {
            writeSpan(r, first, last);
            changed = true;
        }
    }
    shadowValid = true;
    if (changed) drawNotice();
    for (uint32_t rung = 0; screen.bells != bellsShown; ++rung) {
        if (rung >= kBellsAtOnce) {
            bellsShown = screen.bells;
            break;
        }
        DWORD written;
        WriteConsoleW(buffer, L"\a", 1, &written, nullptr);
        ++bellsShown;
    }
}

void resizeRenderer(int, int) {
    if (buffer == INVALID_HANDLE_VALUE) return;
    measure();
    shadowValid = false;
    renderScreen();
}

void stopRenderer() {
    if (buffer == INVALID_HANDLE_VALUE) return;
    if (found != INVALID_HANDLE_VALUE) {
        SetConsoleActiveScreenBuffer(found);
        // The window as it was found (switching back gives it the size
        // anyway; this says so where a console does not).
        if (haveFoundWindow) SetConsoleWindowInfo(found, TRUE, &foundWindow);
    }
    CloseHandle(buffer);
    buffer = INVALID_HANDLE_VALUE;
}

const char* rendererRestoreBytes(size_t* length) {
    *length = 0;
    return "";
}
