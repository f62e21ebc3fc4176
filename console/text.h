// Texts and numbers as the programs use them: byte strings of code page 437
// characters, and 16-bit signed integers whose arithmetic wraps.
#pragma once

#include <cstdint>
#include <string>

#include "console/control_codes.h"

// A text: bytes of code page 437, any value 0-255, NUL included.
using Text = std::string;

// a + b in 16-bit two's complement (32767 + 1 gives -32768).
inline int16_t wrapAdd(int16_t a, int16_t b) {
    return static_cast<int16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b));
}

// The byte of a text at index i as a code 0-255.
inline uint8_t codeAt(const Text& t, size_t i) {
    return static_cast<uint8_t>(t[i]);
}
