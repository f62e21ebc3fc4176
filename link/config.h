// The reading of the programs' configuration files ("crpost.cfg",
// "crbase.cfg") and the number rule both programs use for numbers typed or
// read as text.
#pragma once

#include <cstdint>
#include <vector>

#include "console/text.h"

// The lines of a configuration file, read to its end or to kMaxConfigBytes,
// whichever comes first: the lines past the bound (the one it cuts included)
// are not read, as if their keys were missing. CR LF, LF and CR alike end a
// line; a last line without a line end counts. A file that opens with a
// byte-order mark is read as Unicode text, UTF-8 or UTF-16 in either byte
// order (what editors save as "UTF-8 with BOM" or "Unicode"): each character
// becomes its code page 437 code, "?" where the page has none; any other file
// is read byte for byte. A line keeps at most kMaxConfigLineBytes: the rest of
// a longer line is skipped up to its line end, so one over-long line costs no
// setting after it. Only a regular file is read: a FIFO, a device or a folder
// in its place counts as a missing file (it is opened without waiting and let
// go). When the file is missing or cannot be opened, raiseError() is called
// and no line is given; a read that fails part way raises the error too, and
// the lines before it are given.
inline constexpr size_t kMaxConfigBytes = 1024 * 1024;
inline constexpr size_t kMaxConfigLineBytes = 256 * 1024;
std::vector<Text> readConfigLines(const char* path);

// True when the file at `path` is missing (or no regular file) and one named
// `path` + ".txt" is there: the name an editor gives a file saved as text
// where the extension is hidden.
bool configFileMisnamed(const char* path);

// For a configuration page: when configFileMisnamed(path), row 3 says so from
// column 5 (misnamedNotice), light red on black; the colours are left white
// on black. Otherwise nothing is drawn.
void drawMisnamedNotice(const char* path);
// "crpost.cfg NON TROVATO: C'E' crpost.cfg.txt, VA RINOMINATO crpost.cfg" for "crpost.cfg".
Text misnamedNotice(const char* path);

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
