// Windows-1252, the code page of spreadsheets saved on Windows in western
// Europe and of the PDF's standard fonts (WinAnsiEncoding): its characters
// to Unicode and back.
#pragma once

#include <cstdint>
#include <string>

// The code point of a byte, or 0 for the five bytes the page leaves unused.
char32_t windows1252Char(uint8_t byte);

// The bytes of a UTF-8 text in Windows-1252; a character the page lacks, and
// a malformed sequence, give '?'.
std::string windows1252FromUtf8(const std::string& utf8);
