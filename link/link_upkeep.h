// Keeping the link to the node up: after the link set-up (setUpLink) both
// programs read what the TNC says about the link in the text they receive
// and, when the link went by itself, connect again with the same command
// lines as at set-up, after a growing pause (kFirstPauseMs, doubling up to
// kLongestPauseMs, back to the first once connected). The operator's own
// disconnect command line (ESC "d") lets the link go until the operator
// connects again (ESC "C ..."), after which it is kept again.
//
// The attempt's lines are handed to the driver only when it is ready, one
// ready query per line (never a wait), and never while the operator has typed
// part of a line for the link (erased back to nothing, it holds nothing) or
// the program says it is busy (a key waiting, a sheet under way).
//
// What the TNC says, one line of received text each (codes below 32 left
// out, CR ends a line; "(N)" any channel):
//   up      "(N) CONNECTED to CALL", "*** CONNECTED to CALL"
//   down    "(N) DISCONNECTED fm", "(N) LINK FAILURE with", "(N) BUSY fm",
//           "*** DISCONNECTED", "CHANNEL NOT CONNECTED"
//   lost    "*** TNC LOST"
//   back    "*** TNC RESTORED" (the link went with the TNC)
// A line from a station always starts with its callsign and "> ", so none
// of them can say these words.
//
//   state      event                                  action                 next
//   quiet      keepLinkUp, or the operator's ESC C    -                      answering
//   any        the operator's ESC d                   the link let go        quiet
//   answering  up                                     pause back to first    up
//   answering  down (not from the attempt's own       -                      paused
//              ESC d: "DISCONNECTED", "CHANNEL NOT
//              CONNECTED" while its lines are going)
//   answering  kAnswerMs without an answer            -                      paused after
//                                                                            down, else quiet
//   up         down                                   -                      paused
//   any        lost                                   lines dropped          quiet
//   any        back                                   -                      paused
//   paused     the pause is over, nothing typed       the set-up's lines     answering
// "paused" and "answering" only while the link is kept; otherwise quiet.
//
// The record is held once per program; times are monotonic milliseconds
// passed in, so tests drive the schedule with a clock of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "console/text.h"
#include "console/wait.h"

struct LinkUpkeep {
    enum class State { quiet, paused, answering, up };
    State state = State::quiet;
    bool active = false;        // keepLinkUp has been called in this run
    bool kept = false;          // set up and not let go by the operator
    bool down = false;          // the TNC's last word: not connected
    Text ownCall, relay, node;  // the set-up's callsigns
    std::vector<Text> lines;    // the attempt's lines not yet handed over
    int64_t due = -1;           // paused: when to try; answering: when to give up
    int64_t pause = 0;          // the next pause
    Text received;              // the received line under way
    Text typed;                 // the operator's line under way, as typed
};

extern LinkUpkeep linkUpkeep;

// What one line of received text (without its CR) says about the link, by
// the table above; the one reading of the TNC's words for both programs.
enum class LinkWord { none, up, down, lost, back };
LinkWord linkWordOf(const Text& line);

inline constexpr int64_t kFirstPauseMs = 2000;
inline constexpr int64_t kLongestPauseMs = 60000;
// How long an attempt waits for the TNC's answer: a TNC gives up a connect
// after a minute and says so.
inline constexpr int64_t kAnswerMs = 70000;

// Starts keeping the link that setUpLink(ownCall, relay, node) has just set
// up: its connect counts as under way, and with a driver that says every
// change of the link (DriverBackend::saysLinkChanges) the link counts as not
// connected until the TNC says it is.
void keepLinkUp(const Text& ownCall, const Text& relay, const Text& node, int64_t now);

// Reads received text for what the TNC says about the link.
void linkUpkeepReceived(const Text& text, int64_t now);

// A key the operator handed to the driver (as readKey gave it).
void linkUpkeepOperatorKey(const Text& key, int64_t now);

// Hands the next lines of an attempt to the driver while it is ready, and
// starts an attempt whose pause is over; nothing while `busy` or a line is
// typed. Returns true when it handed something over.
bool linkUpkeepStep(int64_t now, bool busy);

// When linkUpkeepStep next has work by itself; -1 for none.
int64_t linkUpkeepWakeAt();

// The deadline linkUpkeepWakeAt() as a source of the wait, to be added
// around the main loop's own wait only: only the main loop takes the step,
// so any other wait (a sheet's form, a ready wait) would wake for a deadline
// gone by at once, over and over.
PollSource* linkUpkeepDeadline();

// True while the TNC's last word on the link is that it is not connected
// (the mark on race direction's screen).
bool linkNotConnected();

// Stops keeping the link and forgets everything (the end of a run, tests).
void linkUpkeepReset();
