// The terminal's key sequences read as PC keys in their DOS form.
//
// Input is the byte stream a terminal sends: UTF-8 characters, control codes,
// and the escape sequences of xterm-like and VT terminals (CSI, SS3, the
// Linux console's function keys, modifier parameters, CSI u). Out come keys
// as readKey delivers them: one character (printable code page 437 codes,
// Enter 13, Tab 9, Backspace 8 for both 8 and 127, Esc 27, Ctrl-A..Ctrl-Z
// 1-26), or NUL and a PC scan code (ALT-X 45 and the other Alt keys, F1-F10
// 59-68, Home 71, Up 72, PgUp 73, Left 75, Right 77, End 79, Down 80, PgDn 81,
// Insert 82, Delete 83, and their Shift/Ctrl/Alt forms).
//
// Whatever the bytes, nothing of an escape sequence ever comes out as
// ordinary keys: a sequence the parser does not know is dropped whole, and so
// is a typed character the code page does not have.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/text.h"

// How long an Esc may wait for the rest of a sequence before it counts as
// the Esc key alone (milliseconds).
inline constexpr int kEscapeWaitMs = 25;

// Bytes of a sequence begun but not yet complete. One per terminal.
struct KeyParser {
    std::string pending;
    bool discarding = false;  // inside an overlong sequence, dropped to its end
};

// Reads `bytes` after what is pending; every complete key is appended to
// `keys`. An incomplete sequence at the end stays pending.
void feedKeyBytes(KeyParser& parser, std::string_view bytes, std::vector<Text>& keys);

// True while bytes wait for the rest of their sequence.
bool keyBytesPending(const KeyParser& parser);

// The wait for the rest is over: the pending bytes are taken as they stand (a
// lone Esc is the Esc key, ESC + letter an Alt key, a cut-off sequence is
// dropped). Nothing is pending afterwards.
void flushKeyBytes(KeyParser& parser, std::vector<Text>& keys);
