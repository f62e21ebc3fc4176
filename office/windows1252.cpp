// The page's table: bytes 0x80-0x9F are its own, 0xA0-0xFF are Latin-1's.
#include "office/windows1252.h"

#include <array>

namespace {

// Converts between Windows-1252 and Unicode with one table for bytes 0x80-0x9F, indexed by byte in
// one direction and searched by code point in the other. UTF-8 is decoded one sequence at a time,
// and each code point then goes through byteOf.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The table's 0 entries cannot match here, since code point 0 has already returned as itself.
int byteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c) return static_cast<int>(0x80 + i);
    }
    return '?';
}

}  // namespace

char32_t windows1252Char(uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

std::string windows1252FromUtf8(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<uint8_t>(utf8[i]);
        size_t n = c < 0x80             ? 1
                   : (c & 0xE0) == 0xC0 ? 2
                   : (c & 0xF0) == 0xE0 ? 3
                   : (c & 0xF8) == 0xF0 ? 4
                                        : 0;
        if (n == 0 || i + n > utf8.size()) {
            out += '?';
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: E2 82 AC has n = 3, so E2 & 0x0F = 2, and the
        // loop builds 0x20AC, written as byte 0x80.
        char32_t u = n == 1 ? c : c & (0x7F >> n);
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            auto b = static_cast<uint8_t>(utf8[i + k]);
            ok = ok && (b & 0xC0) == 0x80;
            u = (u << 6) | (b & 0x3F);
        }
        out += ok ? static_cast<char>(byteOf(u)) : '?';
        // After a bad sequence only its lead byte is skipped, so C3 41 gives "?A".
        i += ok ? n : 1;
    }
    return out;
}
