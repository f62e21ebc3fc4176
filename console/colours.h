// The sixteen PC text colours by name, as setColours, attribute() and the
// window's `messageColour` take them. Foreground takes all sixteen (add
// kBlink for blinking); background takes the first eight (the bright ones are
// shown modulo 8).
#pragma once

#include <cstdint>

inline constexpr int16_t kBlack = 0;
inline constexpr int16_t kBlue = 1;
inline constexpr int16_t kGreen = 2;
inline constexpr int16_t kCyan = 3;
inline constexpr int16_t kRed = 4;
inline constexpr int16_t kMagenta = 5;
inline constexpr int16_t kBrown = 6;
inline constexpr int16_t kLightGray = 7;
inline constexpr int16_t kDarkGray = 8;
inline constexpr int16_t kLightBlue = 9;
inline constexpr int16_t kLightGreen = 10;
inline constexpr int16_t kLightCyan = 11;
inline constexpr int16_t kLightRed = 12;
inline constexpr int16_t kLightMagenta = 13;
inline constexpr int16_t kYellow = 14;
inline constexpr int16_t kWhite = 15;

// Added to a foreground colour: the text blinks.
inline constexpr int16_t kBlink = 16;

// The colours of a blank screen and of text before any setColours.
inline constexpr int16_t kPlainForeground = kLightGray;
inline constexpr int16_t kPlainBackground = kBlack;
