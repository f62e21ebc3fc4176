// The keyboard as the programs read it: keys in their DOS form.
//
// A key is a text: one character for an ordinary key (Enter 13, Tab 9,
// Backspace 8, Esc 27, Ctrl-A..Ctrl-Z 1-26, printable characters as code page
// 437 codes), or NUL followed by the PC scan code for an extended key
// (ALT-X is NUL 45, Left 75, Right 77, Delete 83, ...).
//
// The terminal's input parser (or a test) puts keys into a queue; readKey
// takes them out one at a time, never waiting.
#pragma once

#include "console/text.h"

// Scan codes of the extended keys the programs act on.
inline constexpr char kScanAltX = 45;
inline constexpr char kScanHome = 71;
inline constexpr char kScanUp = 72;
inline constexpr char kScanPageUp = 73;
inline constexpr char kScanLeft = 75;
inline constexpr char kScanRight = 77;
inline constexpr char kScanDown = 80;
inline constexpr char kScanPageDown = 81;
inline constexpr char kScanDelete = 83;

// The extended key with this scan code, as readKey delivers it.
inline Text extendedKey(int scanCode) {
    return Text{'\0', static_cast<char>(scanCode)};
}

// Adds a key at the end of the queue.
void pushKey(const Text& key);

// Without waiting: the next key, or the empty text when none is pending. Reads
// what the terminal has sent so far before it answers.
Text readKey();

// Keys waiting in the queue.
size_t pendingKeys();

// True when this key waits in the queue; the queue is left as it is.
bool keyWaiting(const Text& key);

// Empties the queue.
void clearKeys();

// Reads a key, waiting (waitForEvent) until one comes; the clock event keeps
// running meanwhile.
Text waitKey();
