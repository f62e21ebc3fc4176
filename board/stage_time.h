// Reading a stage time as typed at a finish control into a duration, and
// writing durations back. The forms operators write are one table
// (kStageTimeForms): the parts of the time from the largest to the smallest,
// each separated from the next by any one of . : , ' " (so 10.25.3, 10:25.3
// and 10'25"3 are one form). Blanks before and after the time are passed
// over. A time that fits no form is unreadable: it is never guessed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "board/office.h"
#include "console/text.h"

// One form: its pattern, where H is an hour digit, M a minute digit, S a
// second digit, T the tenth and C a hundredth, and ':' stands for any
// separator; an example as an operator types it, which fits this form and
// no form before it.
struct StageTimeForm {
    const char* pattern;
    const char* example;
};

// The forms, tried in this order; the first that fits gives the duration.
// Minutes without hours may go past 59; with hours, and seconds always, run
// from 00 to 59.
inline constexpr StageTimeForm kStageTimeForms[] = {
    {"M:SS:T", "9.25.3"},
    {"MM:SS:T", "10.25.3"},
    {"MMM:SS:T", "100.25.3"},
    {"M:SS:TC", "9.25.31"},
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

// A time as read: its duration, the finest part it was typed with, and the
// form it fits (its index in kStageTimeForms).
struct TypedTime {
    int64_t hundredths = 0;
    Precision precision = Precision::hundredths;
    size_t form = 0;
};

// The time text read by the first form it fits, or nothing.
std::optional<TypedTime> readTypedTime(const Text& time);

// The duration of a time text in hundredths of a second, or nothing when the
// text fits no form.
std::optional<int64_t> readStageTime(const Text& time);

// A duration cut down to the precision (never rounded up): 5:00.04 is
// 5:00.0 in tenths.
int64_t truncated(int64_t hundredths, Precision precision);

// The coarser of two precisions, and the finer.
Precision coarser(Precision a, Precision b);
Precision finer(Precision a, Precision b);

// A duration as race direction writes it, in the precision given:
// "m:ss.cc", "m:ss.c" or "m:ss", with the hours in front from an hour up
// ("h:mm:ss.cc").
std::string durationText(int64_t hundredths, Precision precision = Precision::hundredths);

// A duration in seconds with two decimals ("625.30"), for a spreadsheet.
std::string secondsText(int64_t hundredths);

// Appends n with at least `width` digits, zeros in front ("07").
void appendDigits(std::string& out, uint64_t n, int width);
