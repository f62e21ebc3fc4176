// The station's once-a-second clock: the time of day in row 1.
#pragma once

// Writes the eight characters of timeText() ("hh:mm:ss") into row 1, columns
// 72-79, as character codes only: the colours there, the cursor, the current
// colours and the print area stay as they were, and nothing goes through the
// console's printing. Armed with armClockTick() at start-up.
void clockTick();
