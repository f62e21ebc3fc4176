// Row 1 of race direction's working screen: the title line, the clock at
// columns 70-77, and at columns 78-80 the marks of a record that is failing
// (printer, log and results journal), which stay until a write to it
// succeeds again.
#pragma once

#include "console/colours.h"
#include "console/text.h"

// "   RILIEVO CRONOMETRIA CORSE  STAZIONE SERVER" and 26 blanks: 71 characters.
Text titleLine();

// Draws the working screen: clears the print area (still the one the program
// started with) in 15 on 0, prints the title line in 15 on 1 at row 1, then
// sets the window's write position to row 2, column 1, colours 15 on 0 and the
// print area to rows 2-25.
void drawWorkingScreen();

// Redraws the link's mark (below), the clock "hh:mm:ss" at row 1, column 70
// in 15 on 1 and the fault marks at columns 78-80, then colours 15 on 0 and the print area rows
// 2-25 (cursor at row 2, column 1).
void drawClock();

// The fault marks: column 78 "S" while the printer fails or has taken
// nothing for kPrinterStallMs while printouts wait, column 79 "L" while
// the log fails, column 80 "R" while the results journal fails or a sheet
// waits for it (journal_queue.h),
// each white on red; blank on black otherwise.
inline constexpr int kFaultColumn = 78;
// While the TNC's last word is that race direction is not connected to the
// node (link_upkeep.h): kLinkMark at columns 57-68 of the title line's blanks,
// white on red; blanks in 15 on 1 otherwise.
inline constexpr int kLinkMarkColumn = 57;
inline constexpr const char* kLinkMark = "NON CONNESSO";
inline constexpr int16_t kFaultForeground = kWhite;
inline constexpr int16_t kFaultBackground = kRed;
