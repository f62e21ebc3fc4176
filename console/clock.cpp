/*
 * Gives the date and time of day as values and texts, and runs one handler on a one-second grid.
 * The texts read the wall clock through timeSource, while the tick runs on the monotonic clock, so
 * neither a changed system time nor a fixed test source moves it. armClockTick() sets the handler
 * and its due time, which runDueClockTick() then advances.
 */
#include "console/clock.h"

#include <cstdio>
#include <ctime>

namespace {

TimeOfDay (*timeSource)() = nullptr;
void (*tickHandler)() = nullptr;
int64_t nextTickAt = 0;

TimeOfDay localTimeOfDay() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    TimeOfDay t;
    t.year = static_cast<int16_t>(local.tm_year + 1900);
    t.month = static_cast<int16_t>(local.tm_mon + 1);
    t.day = static_cast<int16_t>(local.tm_mday);
    t.hour = static_cast<int16_t>(local.tm_hour);
    t.minute = static_cast<int16_t>(local.tm_min);
    t.second = static_cast<int16_t>(local.tm_sec);
    t.hundredths = static_cast<int16_t>(now.tv_nsec / 10000000);
    return t;
}

}  // namespace

TimeOfDay timeOfDayNow() {
    return timeSource ? timeSource() : localTimeOfDay();
}

void setTimeSource(TimeOfDay (*source)()) {
    timeSource = source;
}

Text dateText() {
    TimeOfDay t = timeOfDayNow();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
    return buf;
}

Text timeText() {
    TimeOfDay t = timeOfDayNow();
    int seconds = t.hour * 3600 + t.minute * 60 + t.second + (t.hundredths >= 50 ? 1 : 0);
    // 23:59:59.50 rounds to 86400 seconds and wraps to 00:00:00; dateText() does not round, so it
    // still gives the old day.
    seconds %= 24 * 3600;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buf;
}

int64_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void armClockTick(void (*tick)()) {
    tickHandler = tick;
    nextTickAt = monotonicMilliseconds() + 1000;
}

void runDueClockTick() {
    if (!tickHandler) return;
    int64_t now = monotonicMilliseconds();
    if (now < nextTickAt) return;
    // Keep to the one-second grid; seconds missed while the program was busy
    // are not run twice.
    while (nextTickAt <= now) nextTickAt += 1000;
    // Due at 1000 and run at 3400, the tick fires once and is next due at 4000. The due time moves
    // before the call, so a handler that re-arms the clock keeps its own setting.
    tickHandler();
}

int64_t millisecondsToClockTick() {
    if (!tickHandler) return -1;
    int64_t left = nextTickAt - monotonicMilliseconds();
    return left < 0 ? 0 : left;
}

int64_t unixSeconds(const TimeOfDay& t) {
    tm local{};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    // Lets mktime work out whether summer time applies on that date.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}
