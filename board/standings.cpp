// Stage classification and overall standings.
#include "board/standings.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "board/car_index.h"
#include "board/stage_time.h"

// Groups the readable finish lines by car, then sets cars with differing times apart and sorts the
// rest. The working entries point into board.finished; the lists returned hold copies.
StageClassification classifyStage(const StageBoard& board) {
    StageClassification c;
    c.stage = board.stage;
    c.onStage = board.onStage;
    struct Times {
        const BoardLine* first = nullptr;       // the car's first readable line
        std::vector<const BoardLine*> further;  // its other readable lines
        int64_t hundredths = 0;                 // of the first
        bool differ = false;
    };
    std::vector<Times> cars;  // by their first readable line
    cars.reserve(board.finished.size());
    // A car's number in the index is also its place in `cars`, so each fresh note must be followed
    // by exactly one push_back.
    CarIndex byCar(board.finished.size());  // by the board's own car texts
    for (const BoardLine& l : board.finished) {
        std::optional<int64_t> t = readStageTime(l.time);
        // An unreadable line is set aside before its car is noted, so it neither conflicts with a
        // readable time of the same car nor keeps that car from being classified.
        if (!t) {
            c.unreadable.push_back(l);
            continue;
        }
        auto [at, fresh] = byCar.note(l.car);
        if (fresh) {
            cars.push_back(Times{&l, {}, *t, false});
            continue;
        }
        Times& times = cars[at];
        // Comparing with the first time is enough: if any two times differ, at least one differs
        // from the first. Durations are compared, not texts, so "10.25.3" and "10:25.30" agree at
        // 62530.
        if (times.hundredths != *t) times.differ = true;
        times.further.push_back(&l);
    }
    // Fastest first, equal times by arrival: sorted by index, then copied
    // once in that order.
    std::vector<const Times*> order;
    order.reserve(cars.size());
    for (const Times& times : cars) {
        if (times.differ) {
            c.conflicting.push_back(*times.first);
            for (const BoardLine* l : times.further) c.conflicting.push_back(*l);
            continue;
        }
        for (const BoardLine* l : times.further) c.again.push_back(*l);
        // The pointer stays good because `cars` no longer grows.
        order.push_back(&times);
    }
    // The sort must be stable: `order` is by first readable line, and equal times keep that order.
    std::stable_sort(order.begin(), order.end(),
                     [](const Times* a, const Times* b) { return a->hundredths < b->hundredths; });
    c.classified.reserve(order.size());
    for (const Times* times : order) {
        ClassifiedCar entry;
        entry.line = *times->first;
        entry.hundredths = times->hundredths;
        c.classified.push_back(std::move(entry));
    }
    // Needs the sorted list. Times 62000, 62530, 62530 and 63000 get positions 1, 2, 2 and 4, with
    // gaps ahead of 0, 530, 0 and 470.
    placeAll(c.classified, [](const ClassifiedCar& e) { return e.hundredths; });
    return c;
}

Standings buildStandings(const std::vector<StageClassification>& stages) {
    Standings s;
    for (const StageClassification& c : stages) {
        // A stage without a classified car is left out; counted in, it would make every car
        // incomplete.
        if (c.classified.empty()) continue;
        s.stages.push_back(c.stage);
    }
    size_t width = s.stages.size();
    // Each car once, in the order first met, by the lists' own car texts
    // (which outlive the map); on[car * width + k]: classified on stage k.
    struct Sum {
        std::string_view car;
        int64_t total = 0;
        size_t classifiedOn = 0;
    };
    std::vector<Sum> sums;
    std::vector<bool> on;
    size_t lines = 0;
    // The longest stage list is only a first size for the lists; cars met on other stages can take
    // them past it.
    for (const StageClassification& c : stages) lines = std::max(lines, c.classified.size());
    CarIndex byCar(lines);
    sums.reserve(lines);
    on.reserve(lines * width);
    size_t index = 0;
    for (const StageClassification& c : stages) {
        if (c.classified.empty()) continue;
        auto note = [&](const Text& car) -> size_t {
            auto [at, fresh] = byCar.note(car);
            if (fresh) {
                sums.push_back(Sum{car, 0, 0});
                // Each new car adds a row of `width` flags, keeping the rows in step with `sums`.
                on.resize(on.size() + width, false);
            }
            return at;
        };
        for (const ClassifiedCar& e : c.classified) {
            size_t car = note(e.line.car);
            sums[car].total += e.hundredths;
            sums[car].classifiedOn += 1;
            // With three stages, car 2 on stage 1 has flag 2 * 3 + 1 = 7.
            on[car * width + index] = true;
        }
        // Cars without a valid time here are noted too, with nothing added, so that they appear
        // among the incomplete even if no stage classifies them.
        for (const BoardLine& l : c.conflicting) note(l.car);
        for (const BoardLine& l : c.unreadable) {
            if (namesCar(l.car)) note(l.car);
        }
        // Moves on only for the stages kept, so that it matches the places in s.stages.
        ++index;
    }
    s.classified.reserve(sums.size());
    for (size_t car = 0; car < sums.size(); ++car) {
        const Sum& sum = sums[car];
        // The count stands for the whole row of flags because a classification holds each car at
        // most once.
        if (sum.classifiedOn == width) {
            StandingCar entry;
            entry.car = Text(sum.car);
            entry.total = sum.total;
            s.classified.push_back(std::move(entry));
            continue;
        }
        IncompleteCar apart{Text(sum.car), sum.total, {}};
        for (size_t k = 0; k < width; ++k) {
            // Unset flags in the car's row name the stages it lacks, in stage order.
            if (!on[car * width + k]) apart.lacking.push_back(s.stages[k]);
        }
        s.incomplete.push_back(std::move(apart));
    }
    orderStandings(s);
    return s;
}

void orderStandings(Standings& s) {
    std::stable_sort(s.classified.begin(), s.classified.end(),
                     [](const StandingCar& a, const StandingCar& b) { return a.total < b.total; });
    placeAll(s.classified, [](const StandingCar& e) { return e.total; });
    std::stable_sort(s.incomplete.begin(), s.incomplete.end(),
                     [](const IncompleteCar& a, const IncompleteCar& b) {
                         return a.lacking.size() != b.lacking.size()
                                    ? a.lacking.size() < b.lacking.size()
                                    : a.total < b.total;
                     });
}

BoardResults resultsOf(JournalView& view, int64_t now, int32_t limitMinutes) {
    std::unordered_map<Text, std::vector<JournalSheet>> byStage;
    // Grouping the sheets first spares each board a pass over the sheets of all other stages.
    // Within a stage they keep their order, on which the lists "as they arrived" depend.
    for (JournalSheet& sheet : view.sheets) byStage[sheet.stage].push_back(std::move(sheet));
    view.sheets.clear();
    BoardResults r;
    for (const Text& s : view.stages) {
        // A stage with no sheets gets an empty list from the map and so an empty board.
        r.boards.push_back(buildStageBoard(s, byStage[s], now, limitMinutes));
        r.stages.push_back(classifyStage(r.boards.back()));
    }
    r.standings = buildStandings(r.stages);
    return r;
}
