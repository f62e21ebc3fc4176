// The message window: the scrolling band in which both programs show what
// comes over the link, with a yellow full block (the window mark) where the
// next text will appear. Its write position is kept between calls, apart from
// the cursor the rest of the screen uses.
//
// Station: rows 15-25, the print area switched to them on entry and back to
// rows 1-14 on exit, text in the colours current at the call. Server: rows
// 2-25 (the print area the server's loop keeps), text in `messageColour`,
// every text handed unchanged to the log hand-off after display.
#pragma once

#include <cstdint>

#include "console/text.h"

enum class WindowVariant { station, server };

// Puts the window back in its start state (station variant, write position
// (18, 1), message colour white, no log hand-off), for tests; the screen is
// not touched.
void resetWindow();

// Selects the window configuration of this program (default: station).
void selectWindowVariant(WindowVariant variant);

// The write position; the window mark stands there between calls.
extern int16_t windowRow;
extern int16_t windowColumn;

// Server: the foreground colour (on black) in which the window writes.
extern int16_t messageColour;

// Server: receives every text after it is shown (nullptr: none).
void setLogHandOff(void (*logText)(const Text& text));

// Shows the text at the write position: backspace moves back one column
// (printing nothing) unless in column 1, where its glyph shows; LF prints
// nothing; CR makes a line end; the window scrolls at its last row.
void showMessage(const Text& text);

// Station: removes the window mark / draws it again (around sheet entry).
void hideWindowMark();
void showWindowMark();
