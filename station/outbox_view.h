// The outbox on the control's screen: the sheets waiting for race direction's
// acknowledgement in row 10 of the main screen, a fault of the outbox's file in
// row 2 (both rows the form leaves empty; with nothing to say they are not
// touched), and the outbox view that F6 opens over the whole screen.
//
//   row 10  " IN ATTESA DI CONFERMA 3: 1 2 5"  ...  "F5 RITRASMETTE  F6 ARCHIVIO"
//           yellow on black; each number after a blank (a negative one too,
//           so that "1 -5" never reads as a range); while a line typed for
//           the link holds the resends back, kResendsHeld in place of the keys
//   row 2   kOutboxFault, light red on black, once the file failed in the run
//
// The cells are written directly: cursor, colours and print area stay as
// they were.
#pragma once

// Scan codes of the outbox's keys on the main screen.
inline constexpr char kScanResendAll = 63;   // F5
inline constexpr char kScanOutboxView = 64;  // F6

// The text of row 2 when the outbox's file cannot be opened or written.
inline constexpr const char* kOutboxFault =
    " ATTENZIONE: ARCHIVIO outbox.db NON SCRIVIBILE, I FOGLI NON VI RESTANO";

// The end of row 10 while a line in progress holds the resends back.
inline constexpr const char* kResendsHeld = "RINVII SOSPESI FINO A INVIO";

// Whether a line typed for the link holds the resends back; row 10 is drawn
// again when that changes.
void showResendsHeld(bool held);

// Draws (or, when the count fell to zero, blanks) row 10, and row 2 when the
// outbox failed. Needs the main screen drawn.
void drawOutboxStatus();

// The outbox view: one row per sheet, newest first (number, stage, station,
// first sent, attempts, acknowledged or not), PgDn and PgUp turning the page,
// until F6 or ESC; then the screen is put back exactly as it was, the clock
// digits of row 1 excepted, which keep the time. Waits for keys (the clock
// running); the driver is not polled meanwhile.
void showOutboxView();

// Forgets what the status rows show (for a new start of the station).
void outboxViewReset();
