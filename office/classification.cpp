// The board's results engine (board/results.h), asked once for the whole
// rally with the office's decisions, and its lists laid out as rows.
#include "office/classification.h"

#include "board/board_options.h"
#include "board/journal_read.h"
#include "board/results.h"
#include "board/stage_time.h"
#include "console/cp437.h"

namespace {

std::string utf8(const Text& received) {
    return cp437Display(received, true);
}

// Only spaces are stripped, and before the conversion, so blank padding stays out of the rows: " 5
// " gives a = 1 and b = 1, hence "5". All blanks give an empty string.
std::string trimmed(const Text& t) {
    size_t a = t.find_first_not_of(' ');
    size_t b = t.find_last_not_of(' ');
    return a == Text::npos ? std::string() : utf8(t.substr(a, b - a + 1));
}

// A gap of 0, the leader's own or that of a car level with it, leaves the cell empty instead of
// showing a plus and a zero time.
std::string gapText(int64_t gap, Precision p) {
    return gap == 0 ? std::string() : "+" + durationText(gap, p);
}

// A row with the car's crew and class from the entry list.
ResultRow carRow(const Entries& entries, const Text& car) {
    // The text received stands for the car until the entry list knows it; then the entry's number
    // takes its place. A car without an entry still gets its row, with crew and class empty, and
    // apartRows() relies on that empty class.
    ResultRow row;
    row.car = trimmed(car);
    if (const OfficeEntry* e = entries.of(car)) {
        row.car = e->number;
        row.crew = e->driver;
        if (!e->codriver.empty()) row.crew += (row.crew.empty() ? "" : " / ") + e->codriver;
        row.carClass = e->carClass;
    }
    return row;
}

// What the engine marks on a classified car, for the row's note.
std::string marks(const ClassifiedCar& car, Precision p) {
    std::string note;
    // The marks can pile up. The penalty comes first and needs no comma test; the later ones put
    // ", " before themselves only when something is there already.
    if (car.penalty != 0) note = "PENALITA' +" + durationText(car.penalty, p);
    if (car.corrected) note += std::string(note.empty() ? "" : ", ") + "TEMPO DELL'UFFICIO";
    if (car.doubtful) note += std::string(note.empty() ? "" : ", ") + "DA VERIFICARE";
    return note;
}

// Rows come out in the order of the engine's lists, with no sorting here. The cars it did not
// classify go to `apart` in a fixed order: on stage, then unreadable, then conflicting.
ResultTable stageTable(const Office& office, const Entries& entries, const StageClassification& c) {
    ResultTable t;
    t.title = stageTitle(office, c.stage);
    for (const ClassifiedCar& car : c.classified) {
        ResultRow row = carRow(entries, car.car);
        row.position = std::to_string(car.position);
        row.time = durationText(car.hundredths, c.precision);
        row.gap = gapText(car.gapLeader, c.precision);
        row.note = marks(car, c.precision);
        // A position of 0 means no place in a class; both class cells then stay empty rather than
        // showing a 0.
        if (car.classPosition > 0) {
            row.classPosition = std::to_string(car.classPosition);
            row.classGap = gapText(car.classGap, c.precision);
        }
        t.rows.push_back(row);
    }
    for (const OnStageCar& car : c.onStage) {
        ResultRow row = carRow(entries, car.start.car);
        // Retired is tested before late, so a car that is both reads "RITIRATA".
        row.note = car.retired ? "RITIRATA" : car.late ? "IN RITARDO" : "IN PROVA";
        t.apart.push_back(row);
    }
    for (const BoardLine& line : c.unreadable) {
        ResultRow row = carRow(entries, line.car);
        // The time goes out as received, not through durationText(), because there is no value to
        // format.
        row.time = utf8(line.time);
        row.note = "TEMPO ILLEGGIBILE";
        t.apart.push_back(row);
    }
    for (const BoardLine& line : c.conflicting) {
        ResultRow row = carRow(entries, line.car);
        row.time = utf8(line.time);
        row.note = "TEMPI DIVERSI";
        t.apart.push_back(row);
    }
    return t;
}

// inClass switches position and gap together, so a row never mixes a class place with an overall
// gap. Total and penalty are the same in both lists.
ResultRow standingRow(const Entries& entries, const StandingCar& car, Precision p, bool inClass) {
    ResultRow row = carRow(entries, car.car);
    row.position = std::to_string(inClass ? car.classPosition : car.position);
    row.time = durationText(car.total, p);
    row.gap = gapText(inClass ? car.classGap : car.gapLeader, p);
    if (car.penalty != 0) row.note = "PENALITA' +" + durationText(car.penalty, p);
    return row;
}

// The cars the standings list apart: lacking stages, with a status, not
// entered.
void apartRows(const Entries& entries, const Standings& s, const std::string& carClass,
               ResultTable& t) {
    // An empty carClass lets every row through. Otherwise the row's class, filled by carRow() from
    // the entry list, decides, so a car without an entry is in no class table.
    auto of = [&](const ResultRow& row) { return carClass.empty() || row.carClass == carClass; };
    for (const IncompleteCar& car : s.incomplete) {
        ResultRow row = carRow(entries, car.car);
        row.note = "MANCA";
        for (const Text& stage : car.lacking) row.note += " PS " + trimmed(stage);
        if (of(row)) t.apart.push_back(row);
    }
    for (const CarApart& car : s.apart) {
        ResultRow row = carRow(entries, car.car);
        row.note = statusText(car.status);
        if (!car.stage.empty()) row.note += " PS " + trimmed(car.stage);
        if (of(row)) t.apart.push_back(row);
    }
    // Cars not entered have no class, so they belong to the overall list alone.
    if (!carClass.empty()) return;
    for (const Text& car : s.notEntered) {
        ResultRow row = carRow(entries, car);
        row.note = "NON ISCRITTA";
        t.apart.push_back(row);
    }
}

ResultTable overallTable(const Entries& entries, const Standings& s) {
    ResultTable t;
    t.title = "CLASSIFICA ASSOLUTA";
    for (const StandingCar& car : s.classified) {
        t.rows.push_back(standingRow(entries, car, s.precision, false));
    }
    apartRows(entries, s, std::string(), t);
    return t;
}

// Each class of the entry list, in its order, with the engine's class
// positions and gaps.
std::vector<ResultTable> classTables(const Office& office, const Entries& entries,
                                     const Standings& s) {
    // Classes are kept in order of first appearance: entries of N3, A7, N3 give N3, A7. An entry
    // without a class starts no table.
    std::vector<std::string> classes;
    for (const OfficeEntry& e : office.entries) {
        bool known = false;
        for (const std::string& c : classes) known = known || c == e.carClass;
        if (!e.carClass.empty() && !known) classes.push_back(e.carClass);
    }
    std::vector<ResultTable> tables;
    for (const std::string& c : classes) {
        ResultTable t;
        t.title = "CLASSE " + c;
        for (const StandingCar& car : s.classified) {
            const OfficeEntry* e = entries.of(car.car);
            if (e && e->carClass == c)
                t.rows.push_back(standingRow(entries, car, s.precision, true));
        }
        apartRows(entries, s, c, t);
        tables.push_back(std::move(t));
    }
    return tables;
}

}  // namespace

std::string stageTitle(const Office& office, const Text& stage) {
    std::string title = "PS " + trimmed(stage);
    if (const OfficeStage* s = stageSettings(office, stage)) {
        if (!s->name.empty()) title += " " + s->name;
        if (s->cancelled) title += " (ANNULLATA)";
    }
    return title;
}

OfficeResults officeResults(const std::string& journalPath, const Office& office, int64_t now) {
    OfficeResults out;
    const Entries entries(office);
    JournalResults results;
    JournalView view =
        readResults(journalPath, now, kDefaultLimitMinutes, office, results,
                    [&](const JournalView&, const StageBoard&, const StageClassification& c) {
                        // Name and table are pushed together, which keeps stages[i] and
                        // stageTables[i] on the same stage.
                        out.stages.push_back(c.stage);
                        out.stageTables.push_back(stageTable(office, entries, c));
                        return true;
                    });
    if (!view.readable) {
        // Whatever the callback gathered is dropped, so an unreadable journal yields a problem and
        // no partial lists.
        out = OfficeResults{};
        out.problem = utf8(view.problem);
        return out;
    }
    out.readable = true;
    out.overall = overallTable(entries, results.standings);
    out.classes = classTables(office, entries, results.standings);
    return out;
}
