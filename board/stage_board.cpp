// The lists of one stage's board.
#include "board/stage_board.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace {

BoardLine boardLine(const JournalSheet& sheet, const JournalLine& line) {
    return BoardLine{line.car,     line.time,     sheet.kind,   sheet.number,
                     sheet.sender, line.position, sheet.arrived};
}

}  // namespace

// The gaps in each control's sheet numbers.
static std::vector<MissingSheets> missingSheets(const Text& stage,
                                                const std::vector<JournalSheet>& sheets) {
    std::map<std::pair<Text, int>, std::set<int32_t>> numbers;
    for (const JournalSheet& sheet : sheets) {
        if (sheet.stage != stage || !sheet.numberValue || *sheet.numberValue < 1) continue;
        numbers[{sheet.sender, sheet.kind == SheetKind::start ? 0 : 1}].insert(*sheet.numberValue);
    }
    std::vector<MissingSheets> out;
    for (const auto& [key, got] : numbers) {
        MissingSheets m{key.second == 0 ? SheetKind::start : SheetKind::finish, key.first, {}};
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
    std::unordered_set<Text> startedCars, finishedCars;
    startedCars.reserve(sheets.size() * 2);
    finishedCars.reserve(sheets.size() * 2);
    for (const JournalSheet& sheet : sheets) {
        if (sheet.stage != stage) continue;
        ++board.sheets;
        if (sheet.repeats > 0 || sheet.numberReused) {
            board.repeated.push_back(RepeatedSheet{sheet.kind, sheet.number, sheet.sender,
                                                   sheet.repeats, sheet.numberReused, sheet.arrived,
                                                   sheet.lastArrived});
        }
        for (const JournalLine& line : sheet.lines) {
            BoardLine entry = boardLine(sheet, line);
            if (!namesCar(line.car)) {
                board.unplaced.push_back(entry);
            } else if (sheet.kind == SheetKind::start) {
                board.started.push_back(entry);
                startedCars.insert(line.car);
            } else {
                board.finished.push_back(entry);
                finishedCars.insert(line.car);
            }
        }
    }
    for (BoardLine& f : board.finished) {
        f.noStart = !startedCars.count(f.car);
        if (f.noStart) board.finishedWithoutStart.push_back(f);
    }
    std::unordered_set<Text> listed;
    for (const BoardLine& s : board.started) {
        if (finishedCars.count(s.car) || !listed.insert(s.car).second) continue;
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

tm localTime(int64_t t) {
    time_t seconds = static_cast<time_t>(t);
    tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace

Text clockText(int64_t t) {
    // Lines of one sheet share its time: the last one is kept.
    thread_local int64_t last = -1;
    thread_local Text text;
    if (t == last) return text;
    tm l = localTime(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", l.tm_hour, l.tm_min, l.tm_sec);
    last = t;
    text = buf;
    return text;
}

Text dateTimeText(int64_t t) {
    thread_local int64_t last = -1;
    thread_local Text text;
    if (t == last) return text;
    tm l = localTime(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", l.tm_year + 1900, l.tm_mon + 1,
                  l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec);
    last = t;
    text = buf;
    return text;
}
