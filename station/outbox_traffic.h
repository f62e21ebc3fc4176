// The outbox during the run: a confirmed sheet kept before it is sent,
// acknowledgements read from received text, and resends of the sheets still
// waiting. A waiting sheet goes out again by itself, its lines byte for byte:
// at once when the link comes back ("(1) CONNECTED to", "*** TNC RESTORED"),
// when race direction's callsign says anything but an acknowledgement (it is
// there, and a sheet it has not confirmed did not reach it), and when an
// acknowledgement answers a later transmission (outboxUnanswered: those
// before it were lost); otherwise the oldest waiting sheet after
// resendPause(attempts), the others after quietPause(attempts). The
// operator's F5 sends every waiting sheet at once. Resends happen only between passes of
// the main loop, one sheet per pass, and never while
//   - a connect is under way (the link set-up's or one the operator typed:
//     from its "C" command line to the TNC's answer, 65 s at most),
//   - the operator has typed part of a line for the link (up to its Enter;
//     a line erased back to nothing with Backspace holds nothing): row 10
//     says so while sheets wait,
//   - a key waits, or the driver is not ready to take text now.
// Each whole handing over is recorded with the driver's connection, for the
// acknowledgement to answer (outboxAcknowledge).
//
// Times are passed in as monotonic milliseconds (`now`), so that tests drive
// the schedule with a clock of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "console/text.h"

// Opens the outbox in the current folder (kOutboxFile), numbers the first
// sheet of the run after the highest of this stage and role, and takes the
// link set-up's connect as under way. Called once after the configuration page.
void outboxStart(int64_t now);

// Keeps the confirmed sheet with its lines in the outbox (written and synced
// before it returns); called before the first line is handed to the driver.
// Returns its index in the outbox.
size_t outboxKeep(const std::vector<Text>& lines, int64_t now);

// The sheet at index went to the driver whole, just now.
void outboxHandedOver(size_t index);

// Reads received text, all of it with the driver's boundaries() equal to
// `boundaries` (as driverPoll gives it): acknowledgements mark their sheets,
// the TNC's news about the link and race direction's words start resends or
// end a connect under way. A line cut by a boundary counts for nothing.
// Redraws the count of waiting sheets when it changed.
void outboxReceived(const Text& text, uint16_t boundaries = 0);

// The program connects again by itself (link_upkeep.h): a connect is under
// way, as after the operator's own.
void outboxConnectStarted(int64_t now);

// An ordinary key handed to the driver from the main screen.
void outboxOperatorKey(const Text& key, int64_t now);

// F5: every waiting sheet is to go out again now.
void outboxResendAll();

// Sends the next sheet due (or asked for) when nothing holds resends back.
// Returns true when it handed a sheet to the driver.
bool outboxStep(int64_t now);

// Monotonic milliseconds at which outboxStep has work to do by itself, or -1
// for none (nothing waits, or only an event can let it go on).
int64_t outboxWakeAt();

// The main loop's wait: waits once (waitForEvent) with outboxWakeAt() as one
// of its deadlines.
void outboxWait();

// Puts the run's outbox records in their start state (closes the file).
void outboxReset();
