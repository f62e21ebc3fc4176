// The results engine: stage classifications, the standings, and the reading
// of every stage.
#include "board/results.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "board/stage_time.h"

namespace {

// The penalties a car has, by looseCar; 0 when none.
int64_t penaltyOf(const std::unordered_map<Text, int64_t>& penalties, const Text& loose) {
    auto at = penalties.find(loose);
    return at == penalties.end() ? 0 : at->second;
}

// A penalty of the office as the faces list it, on `stage` (empty: on none).
Decided penaltyDecided(const OfficePenalty& p, const Entries& entries, const Text& stage) {
    Decided d{Decided::Kind::penalty, p.id, entries.key(p.car), stage, p.hundredths};
    d.reason = p.reason;
    return d;
}

// What the office decided for one stage: by car (looseCar) its penalties
// and its latest time in force; and every decision on the stage, penalties,
// times and statuses, as the faces list them, in the office's order.
struct StageDecisions {
    std::unordered_map<Text, int64_t> penalties;
    std::unordered_map<Text, const OfficeTime*> times;
    std::vector<Decided> listed;
};

StageDecisions decisionsOn(const Office& office, const Entries& entries, const Text& stage) {
    StageDecisions d;
    for (const OfficePenalty& p : office.penalties) {
        if (p.stage.empty() || !stageNamed(stage, p.stage)) continue;
        d.penalties[looseCar(p.car)] += p.hundredths;
        d.listed.push_back(penaltyDecided(p, entries, stage));
    }
    for (const OfficeTime& t : office.times) {
        if (!stageNamed(stage, t.stage)) continue;
        d.times[looseCar(t.car)] = &t;  // the latest in force
        d.listed.push_back({Decided::Kind::time, t.id, entries.key(t.car), stage, t.hundredths,
                            CarStatus::retired, t.reason});
    }
    for (const OfficeStatus& s : office.statuses) {
        if (s.stage.empty() || !stageNamed(stage, s.stage)) continue;
        d.listed.push_back(
            {Decided::Kind::status, s.id, entries.key(s.car), stage, 0, s.status, s.reason});
    }
    std::stable_sort(d.listed.begin(), d.listed.end(),
                     [](const Decided& a, const Decided& b) { return a.id < b.id; });
    return d;
}

// A car's finish lines on the stage.
struct CarLines {
    Text car;
    const BoardLine* first = nullptr;       // its first readable line
    std::vector<const BoardLine*> further;  // its other readable lines
    int64_t typed = 0;                      // of the first
    bool differ = false;
};

// The finish lines grouped by car, unreadable ones apart; the finest
// precision the readable ones were typed in.
std::vector<CarLines> carLines(const StageBoard& board, const Entries& entries,
                               StageClassification& c, Precision& typed) {
    std::vector<CarLines> cars;
    std::unordered_map<Text, size_t> byCar;
    typed = Precision::seconds;
    for (const BoardLine& l : board.finished) {
        std::optional<TypedTime> t = readTypedTime(l.time);
        if (!t) {
            c.unreadable.push_back(l);
            continue;
        }
        typed = finer(typed, t->precision);
        Text car = entries.key(l);
        auto [at, fresh] = byCar.emplace(car, cars.size());
        if (fresh) {
            cars.push_back(CarLines{car, &l, {}, t->hundredths, false});
            continue;
        }
        CarLines& times = cars[at->second];
        if (times.typed != t->hundredths) times.differ = true;
        times.further.push_back(&l);
    }
    return cars;
}

// A car's time on the stage: `base` (the office's or the typed one) cut down
// to the precision, plus the car's penalties on the stage.
void timeOnStage(int64_t base, const Text& loose, const StageDecisions& d, const Office& office,
                 ClassifiedCar& e) {
    e.penalty = penaltyOf(d.penalties, loose);
    e.hundredths = truncated(base, office.rules.precision) + e.penalty;
}

// A classified car from its lines and the office's decisions; false when its
// times differ and the office set none.
bool classified(const CarLines& lines, const StageDecisions& d, const Office& office,
                ClassifiedCar& e) {
    Text loose = looseCar(lines.car);
    auto time = d.times.find(loose);
    if (lines.differ && time == d.times.end()) return false;
    e.car = lines.car;
    e.line = *lines.first;
    e.corrected = time != d.times.end();
    timeOnStage(e.corrected ? time->second->hundredths : lines.typed, loose, d, office, e);
    return true;
}

// The cars the office gave a time on the stage without a finish line of
// theirs (`listed`: the cars with one, by looseCar).
void timesWithoutLine(const StageBoard& board, const StageDecisions& d, const Office& office,
                      const Entries& entries, const std::vector<Text>& listed,
                      StageClassification& c) {
    for (const OfficeTime& t : office.times) {
        Text loose = looseCar(t.car);
        if (!stageNamed(board.stage, t.stage) || d.times.at(loose) != &t) continue;
        if (std::find(listed.begin(), listed.end(), loose) != listed.end()) continue;
        ClassifiedCar e;
        e.car = entries.key(t.car);
        e.line = BoardLine{e.car, t.text, SheetKind::finish, "", "", 0, 0, false};
        e.corrected = true;
        timeOnStage(t.hundredths, loose, d, office, e);
        c.classified.push_back(std::move(e));
    }
}

// Fastest first, equal times in the order they came: their places sorted,
// then each car moved once into its own, round each cycle of the places.
void fastestFirst(std::vector<ClassifiedCar>& list) {
    std::vector<uint32_t> from(list.size());  // the place each car comes from
    std::iota(from.begin(), from.end(), 0u);
    std::stable_sort(from.begin(), from.end(), [&list](uint32_t a, uint32_t b) {
        return list[a].hundredths < list[b].hundredths;
    });
    for (uint32_t i = 0; i < from.size(); ++i) {
        if (from[i] == i) continue;
        ClassifiedCar held = std::move(list[i]);
        uint32_t at = i;
        while (from[at] != i) {
            uint32_t next = from[at];
            list[at] = std::move(list[next]);
            from[at] = at;
            at = next;
        }
        list[at] = std::move(held);
        from[at] = at;
    }
}

// The places of a list in order, fastest first (`record` gives an item's
// car, `time` its time): a car level with the one ahead (`level`) shares its
// place, any other counts every car ahead; and its gaps to the leader and to
// the car ahead. The same in each class among the cars of the class, with
// the gap to the class's leader. One rule for a stage and for the standings.
template <typename T, typename Record, typename Level, typename Time>
void placeAll(std::vector<T>& list, Record record, Level level, Time time) {
    struct Place {
        size_t leader;
        size_t ahead;
        int32_t cars;
    };
    std::unordered_map<Text, Place> classes;
    for (size_t i = 0; i < list.size(); ++i) {
        auto& e = record(list[i]);
        bool tie = i > 0 && level(list[i - 1], list[i]);
        e.position = tie ? record(list[i - 1]).position : static_cast<int32_t>(i + 1);
        e.gapLeader = time(list[i]) - time(list[0]);
        e.gapAhead = i > 0 ? time(list[i]) - time(list[i - 1]) : 0;
        if (e.carClass.empty()) continue;
        auto [at, fresh] = classes.try_emplace(e.carClass, Place{i, i, 0});
        Place& place = at->second;
        ++place.cars;
        e.classPosition = !fresh && level(list[place.ahead], list[i])
                              ? record(list[place.ahead]).classPosition
                              : place.cars;
        e.classGap = time(list[i]) - time(list[place.leader]);
        place.ahead = i;
    }
}

// A time under half or over twice the median of a classification of three
// cars or more (fastest first) is doubtful.
void markDoubtful(std::vector<ClassifiedCar>& list) {
    if (list.size() < 3) return;
    int64_t median = list[list.size() / 2].hundredths;
    for (ClassifiedCar& e : list) {
        e.doubtful = e.hundredths * 2 < median || e.hundredths > 2 * median;
    }
}

}  // namespace

StageClassification classifyStage(const StageBoard& board, const Office& office) {
    return classifyStage(board, office, Entries(office));
}

StageClassification classifyStage(const StageBoard& board, const Office& office,
                                  const Entries& entries) {
    StageClassification c;
    c.stage = board.stage;
    c.cancelled = board.cancelled;
    c.onStage = board.onStage;
    StageDecisions d = decisionsOn(office, entries, board.stage);
    Precision typed = Precision::seconds;
    std::vector<CarLines> cars = carLines(board, entries, c, typed);
    c.precision = coarser(typed, office.rules.precision);
    std::vector<Text> listed;  // of the cars the office set a time for
    c.classified.reserve(cars.size());
    for (const CarLines& lines : cars) {
        if (!d.times.empty()) listed.push_back(looseCar(lines.car));
        ClassifiedCar e;
        if (!classified(lines, d, office, e)) {
            c.conflicting.push_back(*lines.first);
            for (const BoardLine* l : lines.further) c.conflicting.push_back(*l);
            continue;
        }
        for (const BoardLine* l : lines.further) c.again.push_back(*l);
        c.classified.push_back(std::move(e));
    }
    timesWithoutLine(board, d, office, entries, listed, c);
    fastestFirst(c.classified);
    for (ClassifiedCar& e : c.classified) {
        if (const OfficeEntry* entry = entries.of(e.line)) e.carClass = entry->carClass;
    }
    placeAll(
        c.classified, [](ClassifiedCar& e) -> ClassifiedCar& { return e; },
        [](const ClassifiedCar& a, const ClassifiedCar& b) { return a.hundredths == b.hundredths; },
        [](const ClassifiedCar& e) { return e.hundredths; });
    markDoubtful(c.classified);
    c.decided = std::move(d.listed);
    return c;
}

const char* statusText(CarStatus status) {
    switch (status) {
        case CarStatus::retired:
            return "RITIRATA";
        case CarStatus::notStarted:
            return "NON PARTITA";
        case CarStatus::disqualified:
            return "SQUALIFICATA";
    }
    return "";
}

std::string decidedText(const Decided& d, Precision precision) {
    switch (d.kind) {
        case Decided::Kind::penalty:
            return "PENALITA' " + durationText(d.hundredths, precision);
        case Decided::Kind::time:
            return "TEMPO " + durationText(d.hundredths, precision);
        case Decided::Kind::status:
            break;
    }
    return statusText(d.status);
}

std::string crewText(const OfficeEntry& entry) {
    if (entry.driver.empty() || entry.codriver.empty()) return entry.driver + entry.codriver;
    return entry.driver + " / " + entry.codriver;
}

std::string latestIssueText(const OfficeIssue& latest) {
    if (latest.number <= 0) return "NESSUNA CLASSIFICA PUBBLICATA";
    return "ULTIMA PUBBLICATA: " + latest.stamp +
           (latest.issuedAt.empty() ? std::string() : ", " + latest.issuedAt);
}

void tallyStage(StandingsTally& tally, const StageBoard& board, const StageClassification& c,
                const Office& office) {
    tallyStage(tally, board, c, Entries(office));
}

void tallyStage(StandingsTally& tally, const StageBoard& board, const StageClassification& c,
                const Entries& entries) {
    if (c.cancelled || c.classified.empty()) return;
    size_t k = tally.stages.size();
    tally.stages.push_back(c.stage);
    tally.precision = finer(tally.precision, c.precision);
    auto car = [&tally, k](const Text& name) -> StandingsTally::Car& {
        auto [at, fresh] = tally.index.emplace(name, tally.cars.size());
        if (fresh) tally.cars.push_back(StandingsTally::Car{name, {}});
        StandingsTally::Car& entry = tally.cars[at->second];
        entry.times.resize(k + 1, -1);
        return entry;
    };
    for (const ClassifiedCar& e : c.classified) car(e.car).times[k] = e.hundredths;
    for (const BoardLine& l : c.conflicting) car(entries.key(l));
    for (const BoardLine& l : c.unreadable) car(entries.key(l));
    for (const OnStageCar& o : board.onStage) car(entries.key(o.start));
}

namespace {

// A classified car of the standings and its stage times, for the countback.
struct Ranked {
    StandingCar car;
    const std::vector<int64_t>* times = nullptr;
};

// Negative when a is ahead of b by countback, positive when b is, 0 when
// every stage time is equal.
int countback(const Ranked& a, const Ranked& b, Tiebreak tiebreak) {
    size_t n = a.times->size();
    for (size_t i = 0; i < n; ++i) {
        size_t k = tiebreak == Tiebreak::first ? i : n - 1 - i;
        int64_t x = (*a.times)[k], y = (*b.times)[k];
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The classified cars in order and placed, overall and in their classes.
void rank(std::vector<Ranked>& cars, Tiebreak tiebreak, std::vector<StandingCar>& out) {
    std::stable_sort(cars.begin(), cars.end(), [tiebreak](const Ranked& a, const Ranked& b) {
        if (a.car.total != b.car.total) return a.car.total < b.car.total;
        return countback(a, b, tiebreak) < 0;
    });
    auto level = [tiebreak](const Ranked& a, const Ranked& b) {
        return a.car.total == b.car.total && countback(a, b, tiebreak) == 0;
    };
    placeAll(
        cars, [](Ranked& r) -> StandingCar& { return r.car; }, level,
        [](const Ranked& r) { return r.car.total; });
    for (Ranked& r : cars) out.push_back(r.car);
}

// The office's decisions that bear on the standings, by car (looseCar).
struct StandingsDecisions {
    std::unordered_map<Text, int64_t> penalties;           // on no stage
    std::unordered_map<Text, const OfficeStatus*> status;  // the latest in force
};

// Whether a car of that entry is of the standings of `carClass` (of every
// car when it is empty).
bool inStandingsOf(const std::string& carClass, const OfficeEntry* entry) {
    return carClass.empty() || (entry && entry->carClass == carClass);
}

StandingsDecisions standingsDecisions(const Office& office) {
    StandingsDecisions d;
    for (const OfficePenalty& p : office.penalties) {
        if (p.stage.empty()) d.penalties[looseCar(p.car)] += p.hundredths;
    }
    for (const OfficeStatus& s : office.statuses) d.status[looseCar(s.car)] = &s;
    return d;
}

// The cars with a status, in the office's order, each once.
void carsApart(const Office& office, const Entries& entries, const StandingsDecisions& d,
               const std::string& carClass, std::vector<CarApart>& out) {
    for (const OfficeStatus& s : office.statuses) {
        if (d.status.at(looseCar(s.car)) != &s) continue;
        if (!inStandingsOf(carClass, entries.of(s.car))) continue;
        out.push_back(CarApart{entries.key(s.car), s.status, s.stage, s.reason});
    }
}

}  // namespace

Standings standings(const StandingsTally& tally, const Office& office,
                    const std::string& carClass) {
    Standings s;
    s.stages = tally.stages;
    s.precision = coarser(tally.precision, office.rules.precision);
    Entries entries(office);
    StandingsDecisions d = standingsDecisions(office);
    std::vector<Ranked> ranked;
    for (const StandingsTally::Car& car : tally.cars) {
        Text loose = looseCar(car.car);
        const OfficeEntry* entry = entries.of(car.car);
        if (!inStandingsOf(carClass, entry) || d.status.count(loose)) continue;
        if (!entries.empty() && !entry) {
            s.notEntered.push_back(car.car);
            continue;
        }
        StandingCar e;
        e.car = car.car;
        e.penalty = penaltyOf(d.penalties, loose);
        e.carClass = entry ? Text(entry->carClass) : Text();
        IncompleteCar apart{car.car, 0, {}};
        for (size_t k = 0; k < s.stages.size(); ++k) {
            int64_t t = k < car.times.size() ? car.times[k] : -1;
            if (t < 0) apart.lacking.push_back(s.stages[k]);
            apart.total += std::max<int64_t>(t, 0);
        }
        if (!apart.lacking.empty()) {
            s.incomplete.push_back(std::move(apart));
            continue;
        }
        e.total = apart.total + e.penalty;
        ranked.push_back(Ranked{std::move(e), &car.times});
    }
    rank(ranked, office.rules.tiebreak, s.classified);
    std::stable_sort(s.incomplete.begin(), s.incomplete.end(),
                     [](const IncompleteCar& a, const IncompleteCar& b) {
                         return a.lacking.size() != b.lacking.size()
                                    ? a.lacking.size() < b.lacking.size()
                                    : a.total < b.total;
                     });
    carsApart(office, entries, d, carClass, s.apart);
    for (const OfficePenalty& p : office.penalties) {
        if (!p.stage.empty() || !inStandingsOf(carClass, entries.of(p.car))) continue;
        s.decided.push_back(penaltyDecided(p, entries, Text()));
    }
    return s;
}

namespace {

// The first n of a list, or all of it when it is shorter.
template <typename T>
std::vector<T> firstOf(const std::vector<T>& list, size_t n) {
    return std::vector<T>(list.begin(),
                          list.begin() + static_cast<std::ptrdiff_t>(std::min(n, list.size())));
}

}  // namespace

StageSummary summarizeStage(const StageBoard& b, const StageClassification& c) {
    StageSummary s;
    s.stage = b.stage;
    s.cancelled = b.cancelled;
    s.clear = b.clear();
    s.precision = c.precision;
    s.sheets = b.sheets;
    s.startedCars = b.startedCars;
    s.finishedCars = b.finishedCars;
    s.onStage = b.carsOnStage;
    s.onStageListed = b.onStage.size();
    s.lateCars = b.lateCars;
    s.classified = c.classified.size();
    s.finishedWithoutStart = b.finishedWithoutStart.size();
    s.unplaced = b.unplaced.size();
    s.repeated = b.repeated.size();
    s.missing = b.missing.size();
    s.unreadable = c.unreadable.size();
    s.conflicting = c.conflicting.size();
    s.leaders = firstOf(c.classified, kLeadersShown);
    s.firstOnStage = firstOf(b.onStage, kOnStageShown);
    for (const OnStageCar& o : b.onStage) {
        if (o.late) s.late.push_back(o);
    }
    return s;
}

namespace {

// The board of `stage` at now, read sheet by sheet; false when SQLite fails.
bool readBoard(StageSheets& sheets, const Text& stage, int64_t now, int32_t limitMinutes,
               const Office& office, const Entries& entries, StageBoard& board) {
    StageBoardBuilder builder(stage, limitMinutes, office, entries);
    if (!sheets.read(stage, [&builder](const JournalSheet& s) { builder.add(s); })) return false;
    board = builder.finish(now);
    return true;
}

}  // namespace

JournalView readResults(const std::string& path, int64_t now, int32_t limitMinutes,
                        const Office& office, JournalResults& results, const StageVisitor& each) {
    results = JournalResults{};
    StandingsTally& tally = results.tally;
    Entries entries(office);
    JournalView view = readJournalThen(path, [&](sqlite3* db, const JournalView& v) {
        JournalView shown = v;
        shown.readable = true;
        StageSheets sheets(db);
        for (const Text& stage : v.stages) {
            StageBoard board;
            if (!readBoard(sheets, stage, now, limitMinutes, office, entries, board)) return false;
            StageClassification c = classifyStage(board, office, entries);
            if (each && !each(shown, board, c)) return false;
            tallyStage(tally, board, c, entries);
            results.stages.push_back(summarizeStage(board, c));
        }
        return true;
    });
    if (view.readable) {
        results.standings = standings(tally, office);
    } else {
        results = JournalResults{};
    }
    return view;
}

JournalView readStageBoard(const std::string& path, const std::string& name, int64_t now,
                           int32_t limitMinutes, const Office& office, StageBoard& board) {
    board = StageBoard{};
    JournalView view = readJournalThen(path, [&](sqlite3* db, const JournalView& v) {
        const Text* named = namedStage(v.stages, name);
        if (!named) return true;
        Entries entries(office);
        StageSheets sheets(db);
        return readBoard(sheets, *named, now, limitMinutes, office, entries, board);
    });
    if (!view.readable) board = StageBoard{};
    return view;
}
