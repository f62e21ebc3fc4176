// The board's text screen at work: reading the journal again when its files
// change, the keys, and the loop that waits for either.
//
// Keys: Left / Right the previous / next stage; Up / Down scroll the lists by
// one entry, PgUp / PgDn by a page, Home back to the top; TAB from the
// stage's lists to its classification, to the overall standings and back;
// "+" / "-" raise / lower the limit by one minute (0: no limit); F1 shows
// the keys over the board until the next key; ALT-X, "q" and Esc end (and
// Ctrl-C, which the raw terminal hands over as a key).
#pragma once

#include <cstdint>

#include "board/board_options.h"
#include "board/board_screen.h"
#include "console/text.h"

// Reads the journal at s.path again, with the office's decisions s.office
// holds (the loop reads office.db beside the journal again whenever that
// file changes): the stage shown stays while the journal
// still names it, else the stage of the latest sheet is shown. Works out the
// stage's lists at now (Unix seconds).
void readBoardScreen(BoardScreen& s, int64_t now);

// Works out the lists of the stage shown again from the latest reading, at
// now, without reading the journal (the minutes go on counting).
//
// Each reading and recount rings the bell (ringBell) once for each car that
// has become late on a stage read since the last: the stage shown, or in the
// standings view every stage.
void recountBoardScreen(BoardScreen& s, int64_t now);

// Acts on one key (as readKey gives it). Returns false for a key that ends.
bool boardKey(BoardScreen& s, const Text& key, int64_t now);

// The help with the keys, drawn over the board's cells (rows 5-19).
void drawBoardHelp();

// Draws the screen, then takes keys until one that ends, waiting in between; after
// every wait the lists are worked out again, and the journal read again when
// its files have changed. A deadline wakes the wait once a second. The screen
// model is left as the board last drew it.
void boardScreenLoop(BoardScreen& s);

// The text screen face: takes the terminal, runs the loop, clears the screen
// and gives the terminal back. Returns the exit status (1 without a terminal).
int runBoardScreen(const BoardOptions& options);
