// Reading a stage time as typed at a finish control into a duration. The
// forms operators write are one table (kStageTimeForms): the parts of the
// time from the largest to the smallest, each separated from the next by any
// one of . : , ' " (so 10.25.3, 10:25.3 and 10'25"3 are one form). Blanks
// before and after the time are passed over. A time that fits no form is
// unreadable: it is never guessed at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/text.h"

// One form: its pattern, where H is an hour digit, M a minute digit, S a
// second digit, T the tenth and C a hundredth, and ':' stands for any
// separator; an example as an operator types it.
struct StageTimeForm {
    const char* pattern;
    const char* example;
};

// The forms, tried in this order; the first that fits gives the duration.
// Minutes without hours may go past 59; with hours, and seconds always, run
// from 00 to 59.
inline constexpr StageTimeForm kStageTimeForms[] = {
    {"M:SS:T", "10.25.3"},
    {"MM:SS:T", "10.25.3"},
    {"MMM:SS:T", "100.25.3"},
    {"M:SS:TC", "10.25.31"},
    {"MM:SS:TC", "10.25.31"},
    {"MMM:SS:TC", "100.25.31"},
    {"H:MM:SS:T", "1.02.25.3"},
    {"HH:MM:SS:T", "10.02.25.3"},
    {"H:MM:SS:TC", "1.02.25.31"},
    {"HH:MM:SS:TC", "10.02.25.31"},
    {"M:SS", "9.25"},
    {"MM:SS", "10.25"},
    {"MMM:SS", "100.25"},
};

// The duration of a time text in hundredths of a second, or nothing when the
// text fits no form.
std::optional<int64_t> readStageTime(const Text& time);

// A duration in hundredths as race direction writes it: "m:ss.cc", or
// "h:mm:ss.cc" from an hour up.
std::string durationText(int64_t hundredths);

// A duration in seconds with two decimals ("625.30"), for a spreadsheet.
std::string secondsText(int64_t hundredths);
