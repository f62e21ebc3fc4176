// Code page 437 texts as UTF-8, for the page and the CSV: every byte as its
// PC glyph, control codes included, so that what an operator typed shows as
// received and no byte of it acts as a control character.
#pragma once

#include <cstdint>
#include <string>

#include "console/text.h"

// The Unicode code point of the PC glyph of a code page 437 byte (0 shows as
// a blank, 1 as U+263A, 219 as U+2588, 255 as U+00A0).
char32_t cp437CodePoint(uint8_t code);

// The text in UTF-8, one glyph per byte.
std::string cp437ToUtf8(const Text& text);
