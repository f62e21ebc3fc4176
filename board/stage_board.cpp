// The lists of one stage's board.
#include "board/stage_board.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "board/car_index.h"

namespace {

BoardLine boardLine(const JournalSheet& sheet, const JournalLine& line) {
    return BoardLine{line.car,     line.time,     sheet.kind,   sheet.number,
                     sheet.sender, line.position, sheet.arrived};
}

}  // namespace

// The gaps in each control's sheet numbers.
static std::vector<MissingSheets> missingSheets(const Text& stage,
                                                const std::vector<JournalSheet>& sheets) {
    std::map<std::pair<Text, int>, std::vector<int32_t>> numbers;
    for (const JournalSheet& sheet : sheets) {
        if (sheet.stage != stage || !sheet.numberValue || *sheet.numberValue < 1) continue;
        numbers[{sheet.sender, sheet.kind == SheetKind::start ? 0 : 1}].push_back(
            *sheet.numberValue);
    }
    std::vector<MissingSheets> out;
    for (auto& [key, got] : numbers) {
        MissingSheets m{key.second == 0 ? SheetKind::start : SheetKind::finish, key.first, {}};
        std::sort(got.begin(), got.end());
        int32_t next = 1;
        for (int32_t n : got) {
            if (n > next) m.ranges.push_back({next, n - 1});
            next = n + 1;
        }
        if (!m.ranges.empty()) out.push_back(std::move(m));
    }
    return out;
}

Text missingText(const MissingSheets& m) {
    Text out;
    for (const auto& [first, last] : m.ranges) {
        if (!out.empty()) out += ", ";
        out += std::to_string(first);
        if (last != first) out += "-" + std::to_string(last);
    }
    return out;
}

bool plainCarNumber(const Text& car) {
    return !car.empty() && car.find_first_not_of("0123456789") == Text::npos;
}

bool namesCar(const Text& car) {
    return car.find_first_not_of(' ') != Text::npos;
}

StageBoard buildStageBoard(const Text& stage, const std::vector<JournalSheet>& sheets, int64_t now,
                           int32_t limitMinutes) {
    StageBoard board;
    board.stage = stage;
    size_t lines = 0;
    for (const JournalSheet& sheet : sheets) {
        if (sheet.stage == stage) lines += sheet.lines.size();
    }
    board.started.reserve(lines);
    board.finished.reserve(lines);
    // What each car did, by the sheets' own car texts (which outlive the map).
    constexpr uint8_t kStarted = 1, kFinished = 2, kListedOnStage = 4;
    CarIndex index(lines);
    std::vector<uint8_t> cars;  // by the index's numbers
    cars.reserve(lines);
    auto note = [&](const Text& car, uint8_t what) {
        auto [at, fresh] = index.note(car);
        if (fresh) cars.push_back(0);
        cars[at] |= what;
    };
    for (const JournalSheet& sheet : sheets) {
        if (sheet.stage != stage) continue;
        ++board.sheets;
        if (sheet.repeats > 0 || sheet.numberReused) {
            board.repeated.push_back(RepeatedSheet{sheet.kind, sheet.number, sheet.sender,
                                                   sheet.repeats, sheet.numberReused, sheet.arrived,
                                                   sheet.lastArrived});
        }
        for (const JournalLine& line : sheet.lines) {
            if (!namesCar(line.car)) {
                board.unplaced.push_back(boardLine(sheet, line));
            } else if (sheet.kind == SheetKind::start) {
                board.started.push_back(boardLine(sheet, line));
                note(line.car, kStarted);
            } else {
                board.finished.push_back(boardLine(sheet, line));
                note(line.car, kFinished);
            }
        }
    }
    for (BoardLine& f : board.finished) {
        f.noStart = !(cars[static_cast<size_t>(index.find(f.car))] & kStarted);
        if (f.noStart) board.finishedWithoutStart.push_back(f);
    }
    for (const BoardLine& s : board.started) {
        uint8_t& car = cars[static_cast<size_t>(index.find(s.car))];
        if (car & (kFinished | kListedOnStage)) continue;
        car |= kListedOnStage;
        int64_t seconds = std::max<int64_t>(0, now - s.arrived);
        bool late = limitMinutes > 0 && seconds > static_cast<int64_t>(limitMinutes) * 60;
        board.onStage.push_back(OnStageCar{s, static_cast<int32_t>(seconds / 60), late});
    }
    std::stable_sort(
        board.onStage.begin(), board.onStage.end(),
        [](const OnStageCar& a, const OnStageCar& b) { return a.start.arrived < b.start.arrived; });
    board.missing = missingSheets(stage, sheets);
    return board;
}

namespace {

constexpr int64_t kHourSeconds = 3600;
constexpr int32_t kDaySeconds = 86400;
// Hours kept by each thread: the days of a rally, its lists in any order.
constexpr int64_t kHoursKept = 64;

// The fields of a local time that the board shows.
struct LocalTime {
    int year = 0;  // as a calendar writes it
    int month = 0;
    int day = 0;  // 0 when the C library has no local time for the second
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The local time of t, from the C library.
LocalTime libraryTime(int64_t t) {
    time_t seconds = static_cast<time_t>(t);
    tm l{};
    if (!localtime_r(&seconds, &l)) l = tm{};
    return LocalTime{l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec};
}

// The date of `date` at `second` of its day.
LocalTime onDate(const LocalTime& date, int32_t second) {
    return LocalTime{date.year, date.month, date.day, second / 3600, second / 60 % 60, second % 60};
}

int32_t secondOfDay(const LocalTime& l) {
    return (l.hour * 60 + l.minute) * 60 + l.second;
}

bool sameDate(const LocalTime& a, const LocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// One hour of Unix time on the local clock: its first and last seconds, and
// whether the clock runs evenly from one to the other (no change to or from
// daylight saving time, no leap second), so that each second of the hour
// reads as the first plus the seconds since.
struct LocalHour {
    bool known = false;
    int64_t start = 0;
    LocalTime first;
    LocalTime last;
    bool even = false;
};

LocalHour hourFrom(int64_t start) {
    LocalHour h{true, start, libraryTime(start), libraryTime(start + kHourSeconds - 1), false};
    int32_t to = secondOfDay(h.first) + static_cast<int32_t>(kHourSeconds - 1);
    if (h.first.day == 0 || h.last.day == 0) {
        h.even = false;
    } else if (to < kDaySeconds) {
        h.even = sameDate(h.first, h.last) && secondOfDay(h.last) == to;
    } else {
        h.even = !sameDate(h.first, h.last) && secondOfDay(h.last) == to - kDaySeconds;
    }
    return h;
}

// The local time of t. localtime_r takes a lock of the whole process on
// every call, which the threads of an export would queue on: each thread
// asks it about an hour once, keeps the last kHoursKept hours it asked
// about, and counts on from the hour's first second; an hour in which the
// clock does not run evenly is asked about second by second.
LocalTime localTime(int64_t t) {
    thread_local LocalHour hours[kHoursKept];
    int64_t into = t % kHourSeconds;
    if (into < 0) into += kHourSeconds;
    int64_t start = t - into;
    int64_t slot = (start / kHourSeconds) % kHoursKept;
    LocalHour& hour = hours[slot < 0 ? slot + kHoursKept : slot];
    if (!hour.known || hour.start != start) hour = hourFrom(start);
    if (!hour.even) return libraryTime(t);
    int32_t second = secondOfDay(hour.first) + static_cast<int32_t>(into);
    if (second < kDaySeconds) return onDate(hour.first, second);
    return onDate(hour.last, second - kDaySeconds);  // past midnight, within the hour
}

// Writes n (0-99) as two digits at p; returns the end.
char* twoDigits(char* p, int n) {
    *p++ = static_cast<char>('0' + n / 10);
    *p++ = static_cast<char>('0' + n % 10);
    return p;
}

// Writes "hh:mm:ss" at p; returns the end.
char* clockDigits(char* p, const LocalTime& l) {
    p = twoDigits(p, l.hour);
    *p++ = ':';
    p = twoDigits(p, l.minute);
    *p++ = ':';
    return twoDigits(p, l.second);
}

}  // namespace

void appendClockText(std::string& out, int64_t t) {
    char buf[8];
    out.append(buf, clockDigits(buf, localTime(t)));
}

void appendDateTimeText(std::string& out, int64_t t) {
    LocalTime l = localTime(t);
    char buf[48];
    if (l.year < 0 || l.year > 9999) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", l.year, l.month, l.day,
                      l.hour, l.minute, l.second);
        out += buf;
        return;
    }
    char* p = twoDigits(buf, l.year / 100);
    p = twoDigits(p, l.year % 100);
    *p++ = '-';
    p = twoDigits(p, l.month);
    *p++ = '-';
    p = twoDigits(p, l.day);
    *p++ = ' ';
    out.append(buf, clockDigits(p, l));
}

Text clockText(int64_t t) {
    Text out;
    appendClockText(out, t);
    return out;
}

Text dateTimeText(int64_t t) {
    Text out;
    appendDateTimeText(out, t);
    return out;
}
