// The lists of one stage's board.
#include "board/stage_board.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <unordered_map>

#include "board/stage_time.h"

namespace {

// Sorts the lines of one stage's sheets into started, finished and unplaced lists, then derives
// the cars still out, the finishes without a start and the gaps in sheet numbers.
// StageBoardBuilder::add sets bits for each car as sheets come in; finish reads those bits, so it
// runs once, after the last add, and moves the board out. Entries ties car texts to office entries
// and keeps pointers into the office's list, which must stay in place while they are used.
// recountOnStage can run again later on a finished board.
BoardLine boardLine(const JournalSheet& sheet, const JournalLine& line, const Entries& entries) {
    BoardLine l{line.car,     line.time,     sheet.kind,   sheet.number,
                sheet.sender, line.position, sheet.arrived};
    l.entry = entries.of(line.car);
    return l;
}

// The cars the office has retired on this stage, as looseCar gives them.
std::vector<Text> retiredOn(const Office& office, const Text& stage) {
    std::vector<Text> cars;
    for (const OfficeStatus& s : office.statuses) {
        if (s.status == CarStatus::retired && stageNamed(stage, s.stage)) {
            cars.push_back(looseCar(s.car));
        }
    }
    return cars;
}

// The gaps in a control's sheet numbers.
std::vector<std::pair<int32_t, int32_t>> gaps(std::vector<int32_t>& got) {
    std::vector<std::pair<int32_t, int32_t>> ranges;
    std::sort(got.begin(), got.end());
    int32_t next = 1;
    for (int32_t n : got) {
        if (n > next) ranges.push_back({next, n - 1});
        next = std::max(next, n + 1);
    }
    return ranges;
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
    // A text already in its final form is returned without being rebuilt; a lone "0" belongs here
    // too, while "012" goes on to lose its zero.
    if (plainCarNumber(car) && (car.size() == 1 || car[0] != '0')) return car;  // most are
    Text t;
    for (char c : car) {
        if (c != ' ') t += c;
    }
    // Zeros are dropped only from pure numbers, so "0 A1" becomes "0A1" but "0 12" becomes "12".
    if (!plainCarNumber(t)) return t;
    size_t first = t.find_first_not_of('0');
    return first == Text::npos ? Text("0") : t.substr(first);
}

Entries::Entries(const Office& office) {
    byNumber_.reserve(office.entries.size());
    keys_.reserve(office.entries.size());
    for (const OfficeEntry& e : office.entries) {
        // When two entries reduce to the same text, emplace keeps the first and both get its key.
        // One key is pushed per entry even then, because placeOf's index into the list is also
        // used as an index into keys_.
        keys_.push_back(byNumber_.emplace(looseCar(e.number), &e).first->first);
    }
    if (!office.entries.empty()) first_ = &office.entries.front();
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

std::optional<size_t> Entries::placeOf(const BoardLine& line) const {
    // The entry may point into another office's list, and a plain < between pointers into
    // different arrays gives no dependable order; std::less does.
    std::less<const OfficeEntry*> before;
    if (!line.entry || !first_ || before(line.entry, first_) ||
        !before(line.entry, first_ + keys_.size())) {
        return std::nullopt;
    }
    return static_cast<size_t>(line.entry - first_);
}

const OfficeEntry* Entries::of(const BoardLine& line) const {
    return placeOf(line) ? line.entry : of(line.car);
}

Text Entries::key(const BoardLine& line) const {
    std::optional<size_t> at = placeOf(line);
    return at ? keys_[*at] : key(line.car);
}

const OfficeStage* stageSettings(const Office& office, const Text& stage) {
    for (const OfficeStage& s : office.stages) {
        if (stageNamed(stage, s.stage)) return &s;
    }
    return nullptr;
}

// Holds office and entries by reference, so both must outlive the builder. entered_ starts with
// one zero byte per entry, and an office limit of 0 or less gives way to limitMinutes.
StageBoardBuilder::StageBoardBuilder(const Text& stage, int32_t limitMinutes, const Office& office,
                                     const Entries& entries)
    : office_(office), entries_(entries), entered_(entries.size(), 0) {
    board_.stage = stage;
    const OfficeStage* settings = stageSettings(office, stage);
    board_.cancelled = settings && settings->cancelled;
    board_.limitMinutes =
        settings && settings->maxMinutes > 0 ? settings->maxMinutes : limitMinutes;
}

void StageBoardBuilder::add(const JournalSheet& sheet) {
    // The stage must match exactly here, whereas the office's settings and retirements are matched
    // through stageNamed.
    if (sheet.stage != board_.stage) return;
    ++board_.sheets;
    if (sheet.repeats > 0 || sheet.numberReused) {
        board_.repeated.push_back(RepeatedSheet{sheet.kind, sheet.number, sheet.sender,
                                                sheet.repeats, sheet.numberReused, sheet.arrived,
                                                sheet.lastArrived});
    }
    bool start = sheet.kind == SheetKind::start;
    if (sheet.numberValue && *sheet.numberValue >= 1) {
        // The key puts sender first and start (0) before finish (1), and the map's order becomes
        // the order of the board's missing list.
        numbers_[{sheet.sender, start ? 0 : 1}].push_back(*sheet.numberValue);
    }
    for (const JournalLine& line : sheet.lines) {
        if (!namesCar(line.car)) {
            board_.unplaced.push_back(boardLine(sheet, line, entries_));
            continue;
        }
        std::vector<BoardLine>& lines = start ? board_.started : board_.finished;
        lines.push_back(boardLine(sheet, line, entries_));
        car(lines.back()) |= start ? kStarted : kFinished;
    }
}

// Gives the byte holding what a car did, creating a zero one in cars_ for a text first met. Lines
// of the same entry share a byte however the number was typed; a car without an entry is kept by
// its text as received.
uint8_t& StageBoardBuilder::car(const BoardLine& line) {
    std::optional<size_t> at = entries_.placeOf(line);
    return at ? entered_[*at] : cars_[entries_.key(line.car)];
}

// The cars started and neither finished nor listed already.
void StageBoardBuilder::listOnStage(int64_t now) {
    std::vector<Text> retiredCars = retiredOn(office_, board_.stage);
    for (const BoardLine& s : board_.started) {
        uint8_t& what = car(s);
        // The listed bit lets only a car's first start line through, so a car started twice
        // appears once, timed from that first line.
        if (what & (kFinished | kListedOnStage)) continue;
        what |= kListedOnStage;
        // Both sides have gone through looseCar, so an office status for "012" retires a car
        // received as " 12".
        bool retired = !retiredCars.empty() && std::find(retiredCars.begin(), retiredCars.end(),
                                                         looseCar(s.car)) != retiredCars.end();
        board_.onStage.push_back(OnStageCar{s, 0, false, retired});
    }
    recountOnStage(board_, now);
}

StageBoard StageBoardBuilder::finish(int64_t now) {
    // The missing start is settled only now because a finish sheet may be added before the start
    // sheet of the same car. The mark is set before the line is copied, so both lists carry it.
    for (BoardLine& f : board_.finished) {
        f.noStart = !(car(f) & kStarted);
        if (f.noStart) board_.finishedWithoutStart.push_back(f);
    }
    auto count = [this](uint8_t what) {
        board_.startedCars += (what & kStarted) ? 1 : 0;
        board_.finishedCars += (what & kFinished) ? 1 : 0;
    };
    // A car's byte lives either in cars_ or in entered_, so adding up both counts it once; entries
    // that never appeared hold 0 and add nothing.
    for (const auto& [name, what] : cars_) count(what);
    for (uint8_t what : entered_) count(what);
    listOnStage(now);
    for (auto& [control, got] : numbers_) {
        MissingSheets m{control.second == 0 ? SheetKind::start : SheetKind::finish, control.first,
                        gaps(got)};
        if (!m.ranges.empty()) board_.missing.push_back(std::move(m));
    }
    return std::move(board_);
}

// Starts both counts from zero and recomputes every car, so repeated calls do not add up.
void recountOnStage(StageBoard& board, int64_t now) {
    board.carsOnStage = 0;
    board.lateCars = 0;
    for (OnStageCar& c : board.onStage) {
        // A sheet that arrived after now counts as 0 seconds out, not as a negative time.
        int64_t seconds = std::max<int64_t>(0, now - c.start.arrived);
        c.minutes = static_cast<int32_t>(seconds / 60);
        // Lateness is judged in seconds, not in the whole minutes shown: with a limit of 30, a car
        // is on time at 1800 seconds and late at 1801, though both show 30 minutes.
        c.late = !c.retired && board.limitMinutes > 0 &&
                 seconds > static_cast<int64_t>(board.limitMinutes) * 60;
        board.carsOnStage += c.retired ? 0 : 1;
        board.lateCars += c.late ? 1 : 0;
    }
    // Late cars first, then the others still out, then the retired; each
    // longest first.
    auto rank = [](const OnStageCar& c) { return c.retired ? 2 : c.late ? 0 : 1; };
    // The sort is stable, so cars of equal rank and arrival keep the order they already had.
    std::stable_sort(board.onStage.begin(), board.onStage.end(),
                     [&rank](const OnStageCar& a, const OnStageCar& b) {
                         return rank(a) != rank(b) ? rank(a) < rank(b)
                                                   : a.start.arrived < b.start.arrived;
                     });
}

StageBoard buildStageBoard(const Text& stage, const std::vector<JournalSheet>& sheets, int64_t now,
                           int32_t limitMinutes, const Office& office) {
    Entries entries(office);
    StageBoardBuilder builder(stage, limitMinutes, office, entries);
    for (const JournalSheet& sheet : sheets) builder.add(sheet);
    return builder.finish(now);
}

namespace {

// The local time of t, from the C library (an empty tm when it has none).
tm localOf(int64_t t) {
    time_t seconds = static_cast<time_t>(t);
    tm l{};
    if (!localtime_r(&seconds, &l)) l = tm{};
    return l;
}

// "hh:mm:ss" of a local time, onto out.
void appendClock(Text& out, const tm& l) {
    appendDigits(out, static_cast<uint64_t>(l.tm_hour), 2);
    out += ':';
    appendDigits(out, static_cast<uint64_t>(l.tm_min), 2);
    out += ':';
    appendDigits(out, static_cast<uint64_t>(l.tm_sec), 2);
}

}  // namespace

Text clockText(int64_t t) {
    Text out;
    appendClock(out, localOf(t));
    return out;
}

// tm counts years from 1900 and months from 0, hence the additions. The 19 characters reserved are
// 10 for the date, a blank and 8 for the clock.
Text dateTimeText(int64_t t) {
    tm l = localOf(t);
    Text out;
    out.reserve(19);
    appendDigits(out, static_cast<uint64_t>(l.tm_year + 1900), 4);
    out += '-';
    appendDigits(out, static_cast<uint64_t>(l.tm_mon + 1), 2);
    out += '-';
    appendDigits(out, static_cast<uint64_t>(l.tm_mday), 2);
    out += ' ';
    appendClock(out, l);
    return out;
}
