// The station program crpost: start-up, main loop and ending.
//
// runStation() is the whole life of the program. Its pieces are callable on
// their own so that the start-up and single passes of the loop can be driven
// on the screen model.
#pragma once

#include "link/driver.h"

// The message of an absent driver.
inline constexpr const char* kDriverAbsent =
    "DRIVER ASSENTE O CARICATO SULL INTERRUPT SBAGLIATO (&hFE)";

// The message when standard input or output is no terminal to take over.
inline constexpr const char* kNoTerminal = "TERMINALE ASSENTE: crpost va avviato in un terminale";

// The program entry: the driver named by CR_DRIVER is checked, the terminal
// taken over (without a terminal the program ends with kNoTerminal), the
// configuration page and the main loop run until ALT-X; on the way out the
// outbox is closed, the clock stopped, the driver let go and the terminal
// given back. Returns the exit status, always 0.
int runStation();

// Start-up up to the driver check: clears the error flag, arms the clock
// (first tick one second later), fills the role labels, installs `driver`
// (may be nullptr: no driver) and asks whether it answers. When it does not,
// prints the driver message as a plain line and returns false: nothing else
// happens. Returns true when the driver answers.
bool stationCheckDriver(DriverBackend* driver);

// The rest of the start-up, on a terminal already taken over: the station's
// editor and window variants, the configuration page, the outbox (which
// numbers the first sheet), the main screen, the empty form and the outbox's
// rows.
void stationSetUp();

// One pass of the main loop: what the driver received is shown in the message
// window and read by the outbox, then at most one key is handled: ALT-X clears
// the whole screen and gives false (the program ends, nothing is sent); TAB
// runs the sheet entry and sends the sheet on the answer "S"; F5 asks for
// every waiting sheet to be sent again, F6 shows the outbox view; any other
// ordinary key goes to the driver unchanged; other extended keys do nothing.
// A pass without a key sends one waiting sheet that is due (outboxStep); a
// pass that found no work at all waits once (outboxWait); a loop kept busy
// shows the screen at least every 50 ms all the same. Returns true to go on.
bool stationPass();
