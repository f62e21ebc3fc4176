// Date and time of day, and the once-a-second clock event.
//
// The time of day comes from a replaceable source (local time by default) so
// that tests can fix it. The clock event is a timer: waitForEvent() wakes for
// it, and runDueClockTick() runs the handler between steps and inside waits,
// never inside a screen update.
#pragma once

#include <cstdint>

#include "console/text.h"

struct TimeOfDay {
    int16_t year = 2000, month = 1, day = 1;
    int16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The current local date and time, from the time source.
TimeOfDay timeOfDayNow();

// Replaces the time source; nullptr restores local time.
void setTimeSource(TimeOfDay (*source)());

// "mm-dd-yyyy".
Text dateText();

// "hh:mm:ss", 24 h, rounded to the nearest second (50 hundredths or more count
// as the next second).
Text timeText();

// The local date and time t as Unix seconds (the arrival of a sheet in the
// results journal).
int64_t unixSeconds(const TimeOfDay& t);

// Milliseconds of a monotonic clock.
int64_t monotonicMilliseconds();

// Arms the clock event: `tick` runs once every second, the first time one
// second after this call. nullptr disarms it.
void armClockTick(void (*tick)());

// Runs the clock event if it is due (at most once per call). Safe to call at
// any point between two steps of a program.
void runDueClockTick();

// Milliseconds until the clock event is next due; -1 when none is armed.
int64_t millisecondsToClockTick();
