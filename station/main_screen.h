// The station's working screen: the fixed frame (title row, help row, bar)
// and the sheet form with the values of the current sheet.
//
//   row 1      title, white on blue; the clock in columns 72-79
//   rows 2-12  the form: sheet number, five lines of car and time, transmit
//              prompt, product name, comment, message
//   row 13     help row, yellow on black
//   row 14     bar of 80 full blocks, light red
//   rows 15-25 the message window, first text at row 18, column 1
#pragma once

#include <cstdint>

#include "console/text.h"

// A number as printed on the screen by itself: numberText(n) and one blank
// (" 3 ", "-2 ").
Text screenNumber(int16_t n);

// The labels of the five car-number lines, "1) :" .. "5) :" (index 0-4).
extern const char* const kCarLabels[5];
inline constexpr const char* kTimeLabel = "TEMPO :";
inline constexpr const char* kSheetNumberLabel = "NUMERO FOGLIO";
inline constexpr const char* kCommentLabel = "COMMENTO DATI  :";
inline constexpr const char* kMessageLabel = "MESSAGGIO      :";
inline constexpr const char* kAnswerLabel = "TRASMETTO (S/N):";

// Draws the frame once, after the configuration page: clears the print area,
// draws the bar in row 14, the title row from `settings` (role label, stage,
// race direction) and today's date, the help row, and puts the message
// window's write position at row 18, column 1 (no mark drawn). Leaves the
// colours white on black.
void drawMainScreen();

// Draws the form's labels and the current sheet's values in white on black,
// then the product name. Expects rows 2-12 blanked (clearForm) before. Leaves
// the colours white on black.
void drawForm();

// Draws "Rilievo ", "Cronometria ", "Corse " at rows 6-8, column 40, in light
// red on black. Leaves the colours white on black.
void drawProductName();
