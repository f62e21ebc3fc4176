// Sending a confirmed sheet to race direction.
#pragma once

// Hands the lines of the current sheet to the driver, one driverSend each, in
// the order comment line (when there is a comment), message line (when there
// is a message), sheet line; then clears the form, raises the sheet number by
// one (32767 is followed by -32768) and draws the form again. Nothing about
// the sending is shown.
void transmitSheet();
