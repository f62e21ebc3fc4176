// The server program crbase, run at race direction: start-up, the main loop
// and the way out.
//
// Start-up checks the driver, opens the printer (CR_PRINTER, see printer.h) and
// "LOG", each failure ending the program with its one-line message printed as
// plain text; then the terminal is taken over (no terminal: the program ends), the banner logged,
// the configuration page run and the working screen drawn. Each pass of the loop takes what the
// driver received (serverPoll), shows the raw text, hands one key to the driver (ALT-X ends) and
// redraws the clock.
#pragma once

// The program entry: installs the driver CR_DRIVER names, starts up, runs the
// loop until ALT-X and ends; printer and log are closed on every way out.
// Returns the exit status, always 0.
int runServer();

// Start-up steps 1-5 with the driver installed by useDriver (link/driver.h):
// the window at row 2, column 1 in colour 15, the error trap, the driver
// check, printer and log. Returns true when all were found; false when a check
// failed, its message printed as a plain line, with nothing left open but what
// serverEnd closes.
bool serverChecks();

// The rest of the start-up, once the terminal is taken over (or in tests, on
// the screen model alone): the results journal opened (one that cannot be is
// only marked on the title row) and made whole from "LOG", the banner in the
// log, the configuration page and the working screen, with a line in the
// window when sheets were added.
void serverSetUp();

// One pass of the main loop: serverPoll; showMessage of the raw received text
// (when not empty); finishReception (the log synced, the journal written, the
// acknowledgements of the safe sheets sent or queued); one key without
// waiting: ALT-X clears the whole screen and gives false, any other key goes to
// the driver unchanged through the outgoing queue (an extended key as NUL and
// its scan code); the clock and the fault marks on row 1. A pass that found no
// key and nothing received, with nothing waiting in the driver, then waits
// (waitForEvent) for a key, link data, the next clock second or the journal's
// next try; a loop kept busy shows the screen at least every 50 ms all the
// same.
bool serverPass();

// The way out: the log synced, a last try for the sheets waiting for the
// journal, printer, log and results journal closed, the outgoing texts the
// driver takes now handed over and the driver let go (when it was found), the
// terminal given back, and then, on standard error, how many sheets still
// waited for the journal (they come in from "LOG" at the next start). Also
// the way out of an ALT-X in a ready wait. Safe to call more than once.
void serverEnd();
