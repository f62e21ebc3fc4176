/*
 * Checks the code page 437 conversions: code to glyph and back, code to ASCII, typed character to
 * code, and whole texts for display. The first test walks all 256 codes to show that glyph and
 * code invert each other; the others pin chosen values and the handling of control codes.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>

TEST(Cp437, TableIsCompleteAndOneToOne) {
    std::set<char32_t> glyphs;
    for (int code = 0; code < 256; ++code) {
        char32_t g = cp437Glyph(static_cast<uint8_t>(code));
        // Rules out the control ranges below 0x20, 0x7F and 0x80-0x9F, so no glyph can act as a
        // terminal control.
        EXPECT_TRUE(g >= 0x20 && g != 0x7F && !(g >= 0x80 && g < 0xA0)) << code;
        EXPECT_EQ(cp437Code(g), code) << code;
        glyphs.insert(g);
        char a = cp437Ascii(static_cast<uint8_t>(code));
        EXPECT_TRUE(a >= 32 && a < 127) << code;
    }
    EXPECT_EQ(glyphs.size(), 256u);
    const std::pair<int, char32_t> known[] = {
        {1, 0x263A},   {8, 0x25D8},   {27, 0x2190},  {32, 0x20},    {65, 'A'},     {127, 0x2302},
        {133, 0x00E0}, {177, 0x2592}, {196, 0x2500}, {219, 0x2588}, {225, 0x00DF}, {255, 0x00A0}};
    for (auto [code, glyph] : known) EXPECT_EQ(cp437Glyph(static_cast<uint8_t>(code)), glyph);
    EXPECT_EQ(cp437Code(0x20AC), -1);  // the euro sign is not in the page
}

TEST(Cp437, TypedCharacters) {
    EXPECT_EQ(cp437TypedCode('a'), 'a');
    EXPECT_EQ(cp437TypedCode(0x00E0), 133);  // a grave
    EXPECT_EQ(cp437TypedCode(0x00C9), 144);  // E acute
    EXPECT_EQ(cp437TypedCode(0x20AC), -1);
    EXPECT_EQ(cp437TypedCode(0x263A), -1);  // the glyph of 1 must not type Ctrl-A
    EXPECT_EQ(cp437TypedCode(0x2302), -1);  // nor that of 127 a Delete
    EXPECT_EQ(cp437TypedCode(0x1B), -1);
}

TEST(Cp437, DisplayNeverHoldsAControlByte) {
    Text all;
    for (int code = 0; code < 256; ++code) all.push_back(static_cast<char>(code));
    for (bool utf8 : {true, false}) {
        std::string shown = cp437Display(all, utf8);
        // Read as unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char
        // and fail the comparison.
        for (unsigned char b : shown) EXPECT_TRUE(b >= 0x20 && b != 0x7F) << int(b);
    }
    // Code 27 becomes the left arrow U+2190, three bytes in UTF-8, so "[2J" stays plain text.
    EXPECT_EQ(cp437Display("\x1b[2J\xdb", true), "\xe2\x86\x90[2J\xe2\x96\x88");
    EXPECT_EQ(cp437Display("\x1b[2J\xdb", false), "<[2J#");
}
