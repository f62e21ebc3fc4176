// The control codes the programs read from the keyboard, print to the screen
// and send on the link, by name. console/text.h includes this header, so every
// text carries its line terminator kCR with it.
#pragma once

inline constexpr char kNul = 0;
// Rings the bell when printed.
inline constexpr char kBell = 7;
// The Backspace key (the terminal's DEL 127 is read as it too).
inline constexpr char kBackspace = 8;
// The Tab key; printed, it moves to the next column 8k+1.
inline constexpr char kTab = 9;
inline constexpr char kLF = 10;
// Printed: the cursor to the print area's first row, column 1.
inline constexpr char kCursorHome = 11;
// Printed: the print area blanked.
inline constexpr char kClearArea = 12;
// The line terminator of every line the programs build: CR alone. Also the
// Enter key.
inline constexpr char kCR = 13;
inline constexpr char kEnter = kCR;
// The Esc key; on the link, the start of a command line to the TNC.
inline constexpr char kEsc = 27;
// Printed: the cursor one cell right, left, up, down (as keys, the line
// editor takes 30 as Right and 31 as Left).
inline constexpr char kCursorRight = 28;
inline constexpr char kCursorLeft = 29;
inline constexpr char kCursorUp = 30;
inline constexpr char kCursorDown = 31;
// The terminal's DEL byte.
inline constexpr char kDelete = 127;
