// The line editor: fills in or corrects one text field in place on the screen.
//
// Two variants: the station's (field text yellow, TAB ends the edit and sets
// `leftWithTab`) and the server's (field text cyan, TAB is a key like any
// other). A program selects its variant once at start-up.
#pragma once

#include <cstdint>

#include "console/text.h"

enum class EditorVariant { station, server };

// Puts the editor back in its start state (station variant, `leftWithTab`
// 0), for tests.
void resetEditor();

// Selects the editor variant of this program (default: station).
void selectEditorVariant(EditorVariant variant);

// Station only: set to 1 when TAB ends an edit; editField never clears it.
extern int16_t leftWithTab;

// Prints `label` at the cursor, shows `text` after it with a highlighted
// cursor cell, and takes keys (waiting for them, the clock running meanwhile)
// until ENTER or, in the station, TAB. A printable key is inserted only while
// the cursor index is below `fieldLength`, so at most fieldLength - 1
// characters can be typed at the end of the text.
//
// The caller puts the cursor where the label begins and chooses the place so
// that the field fits its row. On return `text` holds the edited text, the
// field is shown without highlight, the cursor stands at column 1 of the row
// below the field and the current colours are the field-text colours.
void editField(const Text& label, Text& text, int16_t fieldLength);

// The part of a text its field shows: its first fieldLength characters.
Text fieldPart(const Text& text, int16_t fieldLength);

// editField for a setting read from a file, which may be longer than its
// field: the field shows and edits fieldPart(text), and when the operator
// leaves that as it was shown, `text` keeps the whole value read.
void editSetting(const Text& label, Text& text, int16_t fieldLength);
