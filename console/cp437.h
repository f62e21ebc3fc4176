// Code page 437 and Unicode: the glyph of every code byte of the screen (the
// control codes included, as the PC shows them), the code of a typed Unicode
// character, and the nearest ASCII character for terminals that are not UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "console/text.h"

// The Unicode glyph of a code byte. One-to-one over all 256 codes: 1 is U+263A,
// 8 is U+25D8, 27 is U+2190, 127 is U+2302, 177 is U+2592, 219 is U+2588; code 0
// shows as a blank (U+2007, kept apart from 32 and 255).
char32_t cp437Glyph(uint8_t code);

// The code whose glyph is `glyph`, or -1 when the page has none.
int cp437Code(char32_t glyph);

// The code a typed character gives: printable ASCII as it is, other characters
// as their code 128-255 where the page has them; -1 otherwise (control glyphs
// and U+2302 give -1 too, so that typing a glyph can never act as a control key).
int cp437TypedCode(char32_t typed);

// A printable ASCII character (32-126) that looks most like the code's glyph.
char cp437Ascii(uint8_t code);

// Appends the UTF-8 encoding of a code point to `out`.
void appendUtf8(std::string& out, char32_t c);

// The text as the terminal should show it: every code byte as its glyph, in
// UTF-8 when `utf8`, else as its nearest ASCII. Never a control byte.
std::string cp437Display(const Text& text, bool utf8);

// The code page 437 text whose glyphs the UTF-8 text spells: the reverse of
// cp437Display(text, true), so that a text stored as UTF-8 comes back byte for
// byte. A character the page has no glyph for, and a malformed UTF-8
// sequence, give "?".
Text cp437FromUtf8(const std::string& utf8);
