// The renderer over ncurses (wide-character build): a shadow of the cells last
// sent, the glyph and colour mapping, resize, and the restore bytes for the
// signal handlers.
#define NCURSES_WIDECHAR 1
#include "console/renderer.h"

#include <curses.h>
#include <term.h>

#include <cstring>
#include <cwchar>

#include "console/cp437.h"
#include "console/screen.h"

namespace {

SCREEN* terminalScreen = nullptr;
bool utf8Terminal = true;
bool sixteenColours = false;
int terminalRows = kRows, terminalColumns = kColumns;

Cell shadow[kRows][kColumns];
bool shadowValid = false;
uint32_t bellsShown = 0;

// Colour pairs, allocated on first use: pairOf[foreground 0-15][background 0-7].
short pairOf[16][8];
short nextPair = 1;

bool glyphUsable[256];

char restoreBytes[256];
size_t restoreLength = 0;

// PC colour number (0-7) to the terminal's colour.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

int appendRestoreByte(int c) {
    if (restoreLength < sizeof restoreBytes) restoreBytes[restoreLength++] = static_cast<char>(c);
    return c;
}

void appendRestore(const char* capability) {
    char* s = tigetstr(const_cast<char*>(capability));
    if (s != nullptr && s != reinterpret_cast<char*>(-1)) tputs(s, 1, appendRestoreByte);
}

// Attribute and colour pair of a PC colour attribute.
void cursesColour(uint8_t colour, attr_t& attrs, short& pair) {
    int fg = attributeForeground(colour);
    int bg = attributeBackground(colour);
    attrs = attributeBlinks(colour) ? A_BLINK : A_NORMAL;
    pair = 0;
    if (!has_colors()) {
        if (fg >= 8) attrs |= A_BOLD;
        if (bg != 0) attrs |= A_REVERSE;
        return;
    }
    int shown = fg;
    if (!sixteenColours) {
        if (fg >= 8) attrs |= A_BOLD;
        shown = fg & 7;
    }
    short& p = pairOf[shown][bg];
    if (p == 0 && nextPair < COLOR_PAIRS) {
        short f = kPcToCurses[shown & 7];
        if (shown >= 8) f = static_cast<short>(f + 8);
        if (init_pair(nextPair, f, kPcToCurses[bg]) == OK) p = nextPair++;
    }
    pair = p;
}

// Codes and the alternate character set's look-alike of their glyphs.
struct Alternate {
    const char* codes;  // code bytes, ended by NUL
    char acs;           // the character set's letter (ACS_BLOCK is '0' ...)
};
constexpr Alternate kAlternates[] = {
    {"\xdb\xdc\xdd\xde\xdf\xfe", '0'},  // blocks
    {"\xb0\xb1\xb2", 'a'},              // shades
    {"\xc4\xcd", 'q'},                  // horizontal lines
    {"\xb3\xba", 'x'},                  // vertical lines
    {"\xda\xc9\xd5\xd6", 'l'},          // corners
    {"\xbf\xbb\xb8\xb7", 'k'},
    {"\xc0\xc8\xd4\xd3", 'm'},
    {"\xd9\xbc\xbe\xbd", 'j'},
    {"\xc3\xcc\xc6\xc7", 't'},  // tees
    {"\xb4\xb9\xb5\xb6", 'u'},
    {"\xc2\xcb\xd1\xd2", 'w'},
    {"\xc1\xca\xcf\xd0", 'v'},
    {"\xc5\xce\xd7\xd8", 'n'},  // crossings
    {"\xf8", 'f'},              // degree
    {"\xf1", 'g'},              // plus-minus
    {"\x07\xf9\xfa", '~'},      // bullets
    {"\x04", '`'},              // diamond
    {"\x18\x1e", '-'},          // arrows up, down, right, left
    {"\x19\x1f", '.'},
    {"\x1a\x10", '+'},
    {"\x1b\x11", ','},
    {"\xe3", '{'},  // pi
    {"\xf3", 'y'},  // less or equal
    {"\xf2", 'z'},  // greater or equal
    {"\x9c", '}'},  // pound sterling
};

// The alternate character set's look-alike of a code, or 0.
chtype alternateGlyph(uint8_t code) {
    if (code == 0) return 0;
    for (const Alternate& a : kAlternates) {
        if (std::strchr(a.codes, static_cast<char>(code)) != nullptr) return NCURSES_ACS(a.acs);
    }
    return 0;
}

void drawCell(int row, int column, const Cell& cell) {
    attr_t attrs;
    short pair;
    cursesColour(cell.colour, attrs, pair);
    if (utf8Terminal && glyphUsable[cell.code]) {
        wchar_t w[2] = {static_cast<wchar_t>(cp437Glyph(cell.code)), 0};
        cchar_t cc;
        setcchar(&cc, w, attrs, pair, nullptr);
        mvwadd_wch(stdscr, row, column, &cc);
        return;
    }
    chtype ch = utf8Terminal ? 0 : alternateGlyph(cell.code);
    if (ch == 0) ch = static_cast<unsigned char>(cp437Ascii(cell.code));
    mvwaddch(stdscr, row, column, ch | attrs | COLOR_PAIR(pair));
}

void drawNotice() {
    if (terminalRows >= kRows && terminalColumns >= kColumns) return;
    if (terminalRows < 1 || terminalColumns < 1) return;
    wattrset(stdscr, A_REVERSE);
    mvwaddnstr(stdscr, terminalRows - 1, 0, kTooSmallNotice, terminalColumns);
    wattrset(stdscr, A_NORMAL);
}

}  // namespace

bool startRenderer(FILE* out, FILE* in, const char* termType, bool utf8) {
    if (terminalScreen != nullptr) return true;
    terminalScreen = newterm(termType, out, in);
    if (terminalScreen == nullptr) return false;
    set_term(terminalScreen);
    utf8Terminal = utf8;
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    curs_set(0);
    if (has_colors()) {
        start_color();
        // Cells always carry their own colours; what lies outside the 80x25
        // screen keeps the terminal's own, and ending an update costs no more
        // than resetting the attributes.
        use_default_colors();
        sixteenColours = COLORS >= 16;
    }
    std::memset(pairOf, 0, sizeof pairOf);
    nextPair = 1;
    for (int code = 0; code < 256; ++code) {
        glyphUsable[code] =
            wcwidth(static_cast<wchar_t>(cp437Glyph(static_cast<uint8_t>(code)))) == 1;
    }
    restoreLength = 0;
    appendRestore("sgr0");
    appendRestore("op");
    appendRestore("cnorm");
    appendRestore("rmcup");
    terminalRows = LINES;
    terminalColumns = COLS;
    shadowValid = false;
    bellsShown = screen.bells;
    werase(stdscr);
    renderScreen();
    return true;
}

void renderScreen() {
    if (terminalScreen == nullptr) return;
    bool changed = !shadowValid;
    int shownRows = terminalRows < kRows ? terminalRows : kRows;
    int shownColumns = terminalColumns < kColumns ? terminalColumns : kColumns;
    for (int r = 0; r < shownRows; ++r) {
        for (int c = 0; c < shownColumns; ++c) {
            const Cell& cell = screen.cells[r][c];
            Cell& old = shadow[r][c];
            if (shadowValid && cell.code == old.code && cell.colour == old.colour) continue;
            drawCell(r, c, cell);
            old = cell;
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
        beep();
        ++bellsShown;
    }
    if (changed) {
        wnoutrefresh(stdscr);
        doupdate();
    }
}

void resizeRenderer(int newRows, int newColumns) {
    if (terminalScreen == nullptr) return;
    terminalRows = newRows;
    terminalColumns = newColumns;
    resizeterm(newRows, newColumns);
    werase(stdscr);
    clearok(curscr, TRUE);
    shadowValid = false;
    renderScreen();
}

void stopRenderer() {
    if (terminalScreen == nullptr) return;
    curs_set(1);
    endwin();
    delscreen(terminalScreen);
    terminalScreen = nullptr;
    restoreLength = 0;
}

const char* rendererRestoreBytes(size_t* length) {
    *length = restoreLength;
    return restoreBytes;
}
