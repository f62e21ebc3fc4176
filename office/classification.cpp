// The board's results engine, asked once for the whole rally, and its lists
// laid out as rows.
#include "office/classification.h"

#include <algorithm>

#include "board/board_options.h"
#include "board/journal_read.h"
#include "board/office_read.h"
#include "board/stage_time.h"
#include "board/standings.h"
#include "console/cp437.h"

namespace {

std::string utf8(const Text& received) {
    return cp437Display(received, true);
}

std::string trimmed(const Text& t) {
    size_t a = t.find_first_not_of(' ');
    size_t b = t.find_last_not_of(' ');
    return a == Text::npos ? std::string() : utf8(t.substr(a, b - a + 1));
}

std::string gapText(int64_t gap) {
    return gap == 0 ? std::string() : "+" + durationText(gap);
}

// A row with the car's crew and class from the entry list.
ResultRow carRow(const Office& office, const Text& car) {
    ResultRow row;
    row.car = trimmed(car);
    if (const OfficeEntry* e = entryOf(office, car)) {
        row.car = e->number;
        row.crew = e->driver;
        if (!e->codriver.empty()) row.crew += (row.crew.empty() ? "" : " / ") + e->codriver;
        row.carClass = e->carClass;
    }
    return row;
}

const OfficeStage* settingsOf(const Office& office, const Text& stage) {
    for (const OfficeStage& s : office.stages) {
        if (s.stage == stage || stageNamed(stage, s.stage) || stageNamed(s.stage, trimmed(stage))) {
            return &s;
        }
    }
    return nullptr;
}

ResultTable stageTable(const Office& office, const StageClassification& c) {
    ResultTable t;
    t.title = stageTitle(office, c.stage);
    for (const ClassifiedCar& car : c.classified) {
        ResultRow row = carRow(office, car.line.car);
        row.position = std::to_string(car.position);
        row.time = durationText(car.hundredths);
        row.gap = gapText(car.gapLeader);
        t.rows.push_back(row);
    }
    for (const OnStageCar& car : c.onStage) {
        ResultRow row = carRow(office, car.start.car);
        row.note = car.late ? "IN RITARDO" : "IN PROVA";
        t.apart.push_back(row);
    }
    for (const BoardLine& line : c.unreadable) {
        ResultRow row = carRow(office, line.car);
        row.time = utf8(line.time);
        row.note = "TEMPO ILLEGGIBILE";
        t.apart.push_back(row);
    }
    for (const BoardLine& line : c.conflicting) {
        ResultRow row = carRow(office, line.car);
        row.time = utf8(line.time);
        row.note = "TEMPI DIVERSI";
        t.apart.push_back(row);
    }
    return t;
}

ResultRow standingRow(const Office& office, const StandingCar& car) {
    ResultRow row = carRow(office, car.car);
    row.position = std::to_string(car.position);
    row.time = durationText(car.total);
    row.gap = gapText(car.gapLeader);
    return row;
}

ResultTable overallTable(const Office& office, const Standings& s) {
    ResultTable t;
    t.title = "CLASSIFICA ASSOLUTA";
    for (const StandingCar& car : s.classified) t.rows.push_back(standingRow(office, car));
    for (const IncompleteCar& car : s.incomplete) {
        ResultRow row = carRow(office, car.car);
        row.note = "MANCA";
        for (const Text& stage : car.lacking) row.note += " PS " + trimmed(stage);
        t.apart.push_back(row);
    }
    return t;
}

// Each class's list: the classified cars of that class as the engine
// ordered them, placed within the class by the engine's own placing.
std::vector<ResultTable> classTables(const Office& office, const Standings& s) {
    std::vector<std::string> classes;
    for (const OfficeEntry& e : office.entries) {
        if (!e.carClass.empty() &&
            std::find(classes.begin(), classes.end(), e.carClass) == classes.end()) {
            classes.push_back(e.carClass);
        }
    }
    std::vector<ResultTable> tables;
    for (const std::string& c : classes) {
        std::vector<StandingCar> cars;
        for (const StandingCar& car : s.classified) {
            const OfficeEntry* e = entryOf(office, car.car);
            if (e && e->carClass == c) cars.push_back(car);
        }
        placeAll(cars, [](const StandingCar& car) { return car.total; });
        ResultTable t;
        t.title = "CLASSE " + c;
        for (const StandingCar& car : cars) t.rows.push_back(standingRow(office, car));
        tables.push_back(std::move(t));
    }
    return tables;
}

}  // namespace

std::string stageTitle(const Office& office, const Text& stage) {
    std::string title = "PS " + trimmed(stage);
    if (const OfficeStage* s = settingsOf(office, stage)) {
        if (!s->name.empty()) title += " " + s->name;
        if (s->cancelled) title += " (ANNULLATA)";
    }
    return title;
}

OfficeResults officeResults(const std::string& journalPath, const Office& office, int64_t now) {
    OfficeResults out;
    JournalView view = readJournal(journalPath, nullptr);
    if (!view.readable) {
        out.problem = utf8(view.problem);
        return out;
    }
    out.readable = true;
    out.stages = view.stages;
    BoardResults r = resultsOf(view, now, kDefaultLimitMinutes);
    out.overall = overallTable(office, r.standings);
    out.classes = classTables(office, r.standings);
    for (const StageClassification& c : r.stages) out.stageTables.push_back(stageTable(office, c));
    return out;
}
