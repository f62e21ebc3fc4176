// The renderer: shows the screen model in a terminal through ncurses. The only
// part of the programs that talks to the terminal's output.
//
// Every cell is shown as its code page 437 glyph (or, on a terminal that is not
// UTF-8, as the alternate character set or the nearest ASCII), in the 16 PC
// colours (the bright ones as bold where the terminal has 8), background
// modulo 8, foreground 16-31 blinking. Only cells that changed since the last
// render are sent. The model stands at the terminal's top-left; a terminal
// smaller than 80x25 shows what fits and a notice of the size it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Starts showing the model on the terminal of type `termType` (nullptr: $TERM),
// written to `out` and read (for its modes only) from `in`; `utf8` tells whether
// the terminal takes UTF-8. The terminal is cleared, its cursor hidden. Returns
// false (and nothing is changed) when the terminal type is unknown.
inline constexpr uint32_t kBellsAtOnce = 16;

bool startRenderer(FILE* out, FILE* in, const char* termType, bool utf8);

// Sends what changed in the model since the last render, and a bell for every
// bell rung (at most kBellsAtOnce in one render, so that a flood of them is
// one short burst). Does nothing when the renderer is not active.
void renderScreen();

// The terminal now has `rows` x `columns` cells: it is redrawn from the model.
void resizeRenderer(int rows, int columns);

// Gives the terminal back: colours, cursor and screen as they were found.
void stopRenderer();

// Bytes that give the terminal back without the terminal library (attributes
// off, cursor shown, normal screen), prepared by startRenderer for the signal
// handlers. Sets *length; empty when the renderer is not active.
const char* rendererRestoreBytes(size_t* length);

// The notice shown while the terminal is smaller than 80x25.
inline constexpr const char* kTooSmallNotice = "SERVE UN TERMINALE DI ALMENO 80x25";
