// The time sheet on the main screen: emptying it, and the operator's entry of
// it field by field with the line editor after TAB.
#pragma once

// Empties the car numbers, times, comment and message of `sheet` (the number
// and the last answer stay) and blanks rows 2-12 in the current colours.
// Always followed by drawForm().
void clearForm();

// Lets the operator fill in the sheet: the sheet number (offered as
// numberText, read back by the number rule; a refused value keeps the number
// and sets `errorFlag`), then per line the car number and, at a finish control
// (role 2), the time, then comment and message, then the answer to
// "TRASMETTO (S/N):", upper-cased. Enter moves on; TAB in any field before the
// answer leaves the form with what was typed and an empty answer; TAB in the
// answer field ends it like Enter. The window mark is hidden while the form is
// edited and drawn again afterwards. Waits for keys, the clock running; the
// driver is not polled meanwhile.
void enterSheet();
