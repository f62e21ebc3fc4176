// Stage classification and overall standings.
#include "board/standings.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "board/stage_time.h"

namespace {

// Positions and gaps of a list sorted fastest first; equal times share a
// position, the next one counts every car ahead.
template <typename T, typename Time>
void placeAll(std::vector<T>& list, Time time) {
    for (size_t i = 0; i < list.size(); ++i) {
        int64_t t = time(list[i]);
        bool tie = i > 0 && time(list[i - 1]) == t;
        list[i].position = tie ? list[i - 1].position : static_cast<int32_t>(i + 1);
        list[i].gapLeader = t - time(list[0]);
        list[i].gapAhead = i > 0 ? t - time(list[i - 1]) : 0;
    }
}

}  // namespace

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
    std::unordered_map<std::string_view, size_t> byCar;  // the board's own car texts
    byCar.reserve(board.finished.size());
    for (const BoardLine& l : board.finished) {
        std::optional<int64_t> t = readStageTime(l.time);
        if (!t) {
            c.unreadable.push_back(l);
            continue;
        }
        auto [at, fresh] = byCar.try_emplace(l.car, cars.size());
        if (fresh) {
            cars.push_back(Times{&l, {}, *t, false});
            continue;
        }
        Times& times = cars[at->second];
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
        order.push_back(&times);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Times* a, const Times* b) { return a->hundredths < b->hundredths; });
    c.classified.reserve(order.size());
    for (const Times* times : order) {
        ClassifiedCar entry;
        entry.line = *times->first;
        entry.hundredths = times->hundredths;
        c.classified.push_back(std::move(entry));
    }
    placeAll(c.classified, [](const ClassifiedCar& e) { return e.hundredths; });
    return c;
}

Standings buildStandings(const std::vector<StageClassification>& stages) {
    Standings s;
    struct Sum {
        int64_t total = 0;
        std::vector<bool> on;  // classified on each stage of s.stages
    };
    std::vector<Text> order;
    std::unordered_map<Text, Sum> byCar;
    for (const StageClassification& c : stages) {
        if (c.classified.empty()) continue;
        s.stages.push_back(c.stage);
    }
    size_t index = 0;
    for (const StageClassification& c : stages) {
        if (c.classified.empty()) continue;
        auto note = [&](const Text& car) -> Sum& {
            auto [at, fresh] = byCar.try_emplace(car);
            if (fresh) {
                order.push_back(car);
                at->second.on.assign(s.stages.size(), false);
            }
            return at->second;
        };
        for (const ClassifiedCar& e : c.classified) {
            Sum& sum = note(e.line.car);
            sum.total += e.hundredths;
            sum.on[index] = true;
        }
        for (const BoardLine& l : c.conflicting) note(l.car);
        for (const BoardLine& l : c.unreadable) {
            if (namesCar(l.car)) note(l.car);
        }
        ++index;
    }
    for (const Text& car : order) {
        const Sum& sum = byCar[car];
        IncompleteCar apart{car, sum.total, {}};
        for (size_t i = 0; i < s.stages.size(); ++i) {
            if (!sum.on[i]) apart.lacking.push_back(s.stages[i]);
        }
        if (apart.lacking.empty()) {
            StandingCar entry;
            entry.car = car;
            entry.total = sum.total;
            s.classified.push_back(entry);
        } else {
            s.incomplete.push_back(std::move(apart));
        }
    }
    std::stable_sort(s.classified.begin(), s.classified.end(),
                     [](const StandingCar& a, const StandingCar& b) { return a.total < b.total; });
    placeAll(s.classified, [](const StandingCar& e) { return e.total; });
    std::stable_sort(s.incomplete.begin(), s.incomplete.end(),
                     [](const IncompleteCar& a, const IncompleteCar& b) {
                         return a.lacking.size() != b.lacking.size()
                                    ? a.lacking.size() < b.lacking.size()
                                    : a.total < b.total;
                     });
    return s;
}

BoardResults resultsOf(JournalView& view, int64_t now, int32_t limitMinutes) {
    std::unordered_map<Text, std::vector<JournalSheet>> byStage;
    for (JournalSheet& sheet : view.sheets) byStage[sheet.stage].push_back(std::move(sheet));
    view.sheets.clear();
    BoardResults r;
    for (const Text& s : view.stages) {
        r.boards.push_back(buildStageBoard(s, byStage[s], now, limitMinutes));
        r.stages.push_back(classifyStage(r.boards.back()));
    }
    r.standings = buildStandings(r.stages);
    return r;
}
