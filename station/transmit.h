// Sending a confirmed sheet to race direction.
#pragma once

// Keeps the lines of the current sheet in the outbox (written and synced),
// then hands them to the driver, one driverSend each, in the order comment
// line (when there is a comment), message line (when there is a message),
// sheet line; then clears the form, raises the sheet number by one (32767 is
// followed by -32768) and draws the form again with the outbox's rows.
// Nothing about the sending itself is shown.
void transmitSheet();

// The sign that the sheet in the form was not sent (the operator answered
// anything but "S", or left the form with TAB): kSheetNotSent in row 4 from
// column 40, light red on black, cells the form leaves empty. Written
// directly: cursor, colours and print area stay as they were.
inline constexpr const char* kSheetNotSent = "FOGLIO NON TRASMESSO: TAB PER CORREGGERE";
void showSheetNotSent();
// Blanks those cells again (white on black), when the form is entered again.
void clearSheetNotSent();
