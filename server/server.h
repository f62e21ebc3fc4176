// The server program crbase, run at race direction: start-up, the main loop
// and the way out.
//
// Start-up checks the driver, opens the printer (CR_PRINTER, see printer.h) and
// "LOG", each failure ending the program with its one-line message printed as
// plain text; then the terminal is taken over, the banner logged, the
// configuration page run and the working screen drawn. Each pass of the loop
// takes what the driver received (serverPoll), shows the raw text, hands one
// key to the driver (ALT-X ends) and redraws the clock.
#pragma once

// The program entry: installs the driver CR_DRIVER names, starts up, runs the
// loop until ALT-X and ends; printer and log are closed on every way out.
// Returns the exit status, always 0.
int runServer();

// Start-up with the driver installed by useDriver (link/driver.h): the window
// at row 2, column 1 in colour 15, the error trap, the driver check, printer
// and log, the terminal, the banner, the configuration page and the working
// screen. Returns true when the loop is to run; false when a check failed (its
// message printed), with nothing left open but what serverEnd closes.
bool serverStartUp();

// One pass of the main loop: serverPoll; showMessage of the raw received text
// (when not empty); the log synced when the pass wrote to it; one key without
// waiting: ALT-X clears the whole screen and gives false, any other key goes to
// driverSend unchanged (an extended key as NUL and its scan code); the clock
// and the fault marks on row 1. A pass that found no key and nothing received
// then waits (waitForEvent) for a key, link data or the next clock second.
bool serverPass();

// The way out: the log synced, printer and log closed, the driver let go (when
// it was found), the terminal given back. Safe to call more than once.
void serverEnd();
