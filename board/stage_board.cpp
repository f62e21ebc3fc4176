// The lists of one stage's board.
#include "board/stage_board.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <unordered_map>

namespace {

BoardLine boardLine(const JournalSheet& sheet, const JournalLine& line) {
    return BoardLine{line.car,     line.time,     sheet.kind,   sheet.number,
                     sheet.sender, line.position, sheet.arrived};
}

// The gaps in each control's sheet numbers.
std::vector<MissingSheets> missingSheets(const Text& stage,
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
            next = std::max(next, n + 1);
        }
        if (!m.ranges.empty()) out.push_back(std::move(m));
    }
    return out;
}

// What each car did on the stage, by the car it names.
struct CarsSeen {
    static constexpr uint8_t kStarted = 1, kFinished = 2, kListedOnStage = 4;
    Entries entries;
    std::unordered_map<Text, uint8_t> cars;

    uint8_t& of(const Text& car) { return cars[entries.key(car)]; }
};

// The cars the office has retired on this stage, as looseCar gives them.
std::vector<Text> retiredOn(const Office& office, const Text& stage) {
    std::vector<Text> cars;
    for (const OfficeStatus& s : office.statuses) {
        if (s.status == CarStatus::retired && (stage == s.stage || stageNamed(stage, s.stage))) {
            cars.push_back(looseCar(s.car));
        }
    }
    return cars;
}

// The cars started and neither finished nor listed already, longest first.
void listOnStage(StageBoard& board, CarsSeen& seen, int64_t now, const Office& office) {
    std::vector<Text> retiredCars = retiredOn(office, board.stage);
    for (const BoardLine& s : board.started) {
        uint8_t& car = seen.of(s.car);
        if (car & (CarsSeen::kFinished | CarsSeen::kListedOnStage)) continue;
        car |= CarsSeen::kListedOnStage;
        int64_t seconds = std::max<int64_t>(0, now - s.arrived);
        bool retired = !retiredCars.empty() &&
                       std::find(retiredCars.begin(), retiredCars.end(), looseCar(s.car)) !=
                           retiredCars.end();
        bool late = !retired && board.limitMinutes > 0 &&
                    seconds > static_cast<int64_t>(board.limitMinutes) * 60;
        board.onStage.push_back(OnStageCar{s, static_cast<int32_t>(seconds / 60), late, retired});
        board.carsOnStage += retired ? 0 : 1;
        board.lateCars += late ? 1 : 0;
    }
    // Late cars first, then the others still out, then the retired; each
    // longest first.
    auto rank = [](const OnStageCar& c) { return c.retired ? 2 : c.late ? 0 : 1; };
    std::stable_sort(board.onStage.begin(), board.onStage.end(),
                     [&rank](const OnStageCar& a, const OnStageCar& b) {
                         return rank(a) != rank(b) ? rank(a) < rank(b)
                                                   : a.start.arrived < b.start.arrived;
                     });
}

}  // namespace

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

Text looseCar(const Text& car) {
    Text t;
    for (char c : car) {
        if (c != ' ') t += c;
    }
    if (!plainCarNumber(t)) return t;
    size_t first = t.find_first_not_of('0');
    return first == Text::npos ? Text("0") : t.substr(first);
}

Entries::Entries(const Office& office) {
    for (const OfficeEntry& e : office.entries) byNumber_.emplace(looseCar(e.number), &e);
}

const OfficeEntry* Entries::of(const Text& car) const {
    if (byNumber_.empty()) return nullptr;
    auto at = byNumber_.find(looseCar(car));
    return at == byNumber_.end() ? nullptr : at->second;
}

Text Entries::key(const Text& car) const {
    if (byNumber_.empty()) return car;
    auto at = byNumber_.find(looseCar(car));
    return at == byNumber_.end() ? car : at->first;
}

const OfficeStage* stageSettings(const Office& office, const Text& stage) {
    for (const OfficeStage& s : office.stages) {
        if (stage == s.stage || stageNamed(stage, s.stage)) return &s;
    }
    return nullptr;
}

StageBoard buildStageBoard(const Text& stage, const std::vector<JournalSheet>& sheets, int64_t now,
                           int32_t limitMinutes, const Office& office) {
    StageBoard board;
    board.stage = stage;
    const OfficeStage* settings = stageSettings(office, stage);
    board.cancelled = settings && settings->cancelled;
    board.limitMinutes = settings && settings->maxMinutes > 0 ? settings->maxMinutes : limitMinutes;
    CarsSeen seen{Entries(office), {}};
    for (const JournalSheet& sheet : sheets) {
        if (sheet.stage != stage) continue;
        ++board.sheets;
        if (sheet.repeats > 0 || sheet.numberReused) {
            board.repeated.push_back(RepeatedSheet{sheet.kind, sheet.number, sheet.sender,
                                                   sheet.repeats, sheet.numberReused, sheet.arrived,
                                                   sheet.lastArrived});
        }
        for (const JournalLine& line : sheet.lines) {
            bool start = sheet.kind == SheetKind::start;
            if (!namesCar(line.car)) {
                board.unplaced.push_back(boardLine(sheet, line));
                continue;
            }
            (start ? board.started : board.finished).push_back(boardLine(sheet, line));
            seen.of(line.car) |= start ? CarsSeen::kStarted : CarsSeen::kFinished;
        }
    }
    for (BoardLine& f : board.finished) {
        f.noStart = !(seen.of(f.car) & CarsSeen::kStarted);
        if (f.noStart) board.finishedWithoutStart.push_back(f);
    }
    for (const auto& [car, what] : seen.cars) {
        board.startedCars += (what & CarsSeen::kStarted) ? 1 : 0;
        board.finishedCars += (what & CarsSeen::kFinished) ? 1 : 0;
    }
    listOnStage(board, seen, now, office);
    board.missing = missingSheets(stage, sheets);
    return board;
}

namespace {

// The local time of t, from the C library (an empty tm when it has none).
tm localOf(int64_t t) {
    time_t seconds = static_cast<time_t>(t);
    tm l{};
    if (!localtime_r(&seconds, &l)) l = tm{};
    return l;
}

}  // namespace

Text clockText(int64_t t) {
    tm l = localOf(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", l.tm_hour, l.tm_min, l.tm_sec);
    return buf;
}

Text dateTimeText(int64_t t) {
    tm l = localOf(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", l.tm_year + 1900,
                  l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec);
    return buf;
}
