// The reading of the programs' configuration files ("crpost.cfg",
// "crbase.cfg") and the number rule both programs use for numbers typed or
// read as text.
#pragma once

#include <cstdint>
#include <vector>

#include "console/text.h"

// The lines of a configuration file. CR LF, LF and CR alike end a line; a last
// line without a line end counts. When the file cannot be opened or read,
// raiseError() is called and no line is given. At most kMaxConfigBytes are
// read (a configuration file is a few hundred bytes; anything beyond is no
// configuration).
inline constexpr size_t kMaxConfigBytes = 1 << 20;
std::vector<Text> readConfigLines(const char* path);

// The line rule: the line is upper-cased (a-z only); the key is the text before
// the first blank, the value the text after it up to the next blank. Returns
// false for a line with no blank at all, which carries no setting.
bool splitConfigLine(const Text& line, Text& key, Text& value);

// The number rule: blanks, tabs and line feeds are skipped wherever they
// stand; then an optional sign, digits, an optional decimal point and digits,
// an optional exponent (E or D, either case, optional sign, digits) are read up
// to the first character that cannot continue the number; no number gives 0.
// The value is rounded to the nearest integer, an exact half to even. A value
// outside -32768..32767 is refused: returns false, `value` unchanged, and
// raiseError() is called.
bool readNumber(const Text& text, int16_t& value);

// Letters a-z turned into A-Z; every other byte unchanged.
Text upperCase(const Text& text);
