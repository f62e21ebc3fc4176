// The whole journal's results in two passes: the sheets, then the lines.
#include "board/journal_results.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "board/car_index.h"
#include "board/journal_parts.h"
#include "board/stage_time.h"
#include "console/cp437.h"

namespace {

// In order of id, which is the order of arrival the boards list lines in;
// each part of the journal (journal_parts.h) reads its range of ids.
const char* const kSheetsSql =
    "SELECT id, kind, stageText, sender, arrived, repeats, numberReused, number"
    " FROM sheet WHERE id BETWEEN ?1 AND ?2 ORDER BY id";
const char* const kLinesSql =
    "SELECT sheet, position, car, time FROM line WHERE sheet BETWEEN ?1 AND ?2"
    " ORDER BY sheet, position";
// A line a face lists in full.
const char* const kLineSql =
    "SELECT l.car, l.time, s.numberText, s.sender, s.arrived FROM line l"
    " JOIN sheet s ON s.id = l.sheet WHERE l.sheet = ?1 AND l.position = ?2";

struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) s = nullptr;
    }
    ~Statement() { sqlite3_finalize(s); }
};

std::string_view columnView(sqlite3_stmt* s, int column) {
    const unsigned char* bytes = sqlite3_column_text(s, column);
    int size = sqlite3_column_bytes(s, column);
    if (!bytes || size <= 0) return {};
    return {reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)};
}

bool printableAscii(std::string_view v) {
    for (char c : v) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) {
            return false;
        }
    }
    return true;
}

// A text column as its received bytes (as journal_read.h gives it); printable
// ASCII is its own code, so it is taken as it is.
Text received(std::string_view utf8) {
    return printableAscii(utf8) ? Text(utf8) : cp437FromUtf8(std::string(utf8));
}

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
};

// Each text once, by a number; plain car numbers found by their value.
struct Interned {
    std::unordered_map<Text, int32_t, TextHash, std::equal_to<>> ids;
    std::vector<const Text*> texts;
    std::vector<int32_t> byValue;  // the id of each plain car number, or -1

    int32_t id(std::string_view utf8) {
        int32_t value = plainValue(utf8);
        if (value >= 0) return ofValue(value);
        if (printableAscii(utf8)) {
            auto at = ids.find(utf8);
            if (at != ids.end()) return at->second;
        }
        Text t = received(utf8);
        auto at = ids.find(t);
        return at != ids.end() ? at->second : fresh(std::move(t));
    }

    // A car by its text as received.
    int32_t ofText(const Text& received) {
        int32_t value = plainValue(received);
        if (value >= 0) return ofValue(value);
        auto at = ids.find(received);
        return at != ids.end() ? at->second : fresh(received);
    }

    // A plain car number by its value.
    int32_t ofValue(int32_t value) {
        if (static_cast<size_t>(value) >= byValue.size()) {
            byValue.resize(static_cast<size_t>(value) + 1, -1);
        }
        int32_t& known = byValue[static_cast<size_t>(value)];
        if (known < 0) known = fresh(Text(std::to_string(value)));
        return known;
    }

    int32_t fresh(Text t) {
        auto at = ids.emplace(std::move(t), static_cast<int32_t>(texts.size())).first;
        texts.push_back(&at->first);
        return at->second;
    }
};

struct SheetRow {
    int64_t id = 0;
    int64_t arrived = 0;
    int32_t stage = -1;  // index in the view's stages
    bool finish = false;
};

// A car on one stage: what its lines there came to. Lines are counted in
// order of arrival (seq); sheets by their place in the sheet rows.
struct CarOnStage {
    int32_t car = 0;
    int32_t startSeq = 0;  // its first start line
    int32_t startSheet = 0;
    int32_t finishLines = 0;
    int32_t readable = 0;     // finish lines with a readable time
    int32_t readableSeq = 0;  // the first of them
    int32_t readableSheet = 0;
    int16_t startPosition = 0;
    int16_t readablePosition = 0;
    int64_t hundredths = 0;
    bool started = false;
    bool differ = false;

    bool classified() const { return readable > 0 && !differ; }
};

// The sheet numbers one control sent for one stage.
struct ControlNumbers {
    bool finish = false;
    Text sender;
    std::vector<int32_t> numbers;
};

struct StageScan {
    int32_t sheets = 0;
    size_t started = 0, finished = 0, unplaced = 0, repeated = 0, unreadable = 0;
    std::vector<CarOnStage> cars;
    std::vector<int32_t> slot;            // by car: its index in cars, or -1
    std::vector<int32_t> unreadableCars;  // the car of each unreadable line, in order
    size_t classifiedCars = 0;
    std::vector<ControlNumbers> controls;

    CarOnStage& car(int32_t id) {
        if (static_cast<size_t>(id) >= slot.size()) slot.resize(static_cast<size_t>(id) + 1, -1);
        if (slot[id] < 0) {
            slot[id] = static_cast<int32_t>(cars.size());
            cars.push_back(CarOnStage{id});
        }
        return cars[static_cast<size_t>(slot[id])];
    }
    const CarOnStage* find(int32_t id) const {
        return static_cast<size_t>(id) < slot.size() && slot[id] >= 0
                   ? &cars[static_cast<size_t>(slot[id])]
                   : nullptr;
    }
};

// What a part of the journal (journal_parts.h) reads: its sheets of the
// view's stages and, stage by stage, their lines, each car numbered among
// the part's cars and each time read, so that what is left to do is
// counting.
struct PartSheet {
    int64_t id = 0;
    int64_t arrived = 0;
    int32_t stage = -1;  // index in the view's stages
    int32_t number = 0;  // the sheet number when it is a number from 1, else 0
    bool finish = false;
    bool repeated = false;  // it came again, or its number was used before
    Text sender;            // when it has a number
};

struct PartLine {
    int32_t sheet = 0;  // its sheet in the part
    int16_t position = 0;
    bool named = false;     // the line names a car
    bool readable = false;  // a finish line with a time of a known form
    int32_t car = -1;       // its car among the part's cars
    int64_t hundredths = 0;
};

struct Part {
    std::vector<PartSheet> sheets;
    std::vector<std::vector<PartLine>> lines;  // by stage, in order of arrival
    Interned cars;
    std::vector<int32_t> journalCar;  // each of the part's cars among the journal's
};

using StageIndex = std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>>;

bool bindIds(Statement& q, SheetIds ids) {
    return q.s && sqlite3_bind_int64(q.s, 1, ids.first) == SQLITE_OK &&
           sqlite3_bind_int64(q.s, 2, ids.last) == SQLITE_OK;
}

bool readPart(sqlite3* db, const StageIndex& stageIndex, SheetIds ids, Part& part) {
    part = Part{};
    part.lines.resize(stageIndex.size());
    Statement q(db, kSheetsSql);
    if (!bindIds(q, ids)) return false;
    int rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        auto at = stageIndex.find(columnView(q.s, 2));
        if (at == stageIndex.end()) continue;
        PartSheet row;
        row.id = sqlite3_column_int64(q.s, 0);
        std::string_view kind = columnView(q.s, 1);
        row.finish = !kind.empty() && kind[0] == 'A';
        row.arrived = sqlite3_column_int64(q.s, 4);
        row.stage = at->second;
        row.repeated = sqlite3_column_int(q.s, 5) > 0 || sqlite3_column_int(q.s, 6) != 0;
        if (sqlite3_column_type(q.s, 7) == SQLITE_INTEGER && sqlite3_column_int(q.s, 7) >= 1) {
            row.number = sqlite3_column_int(q.s, 7);
            row.sender = received(columnView(q.s, 3));
        }
        part.sheets.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return false;

    Statement l(db, kLinesSql);
    if (!bindIds(l, ids)) return false;
    size_t at = 0;
    Text time;
    while ((rc = sqlite3_step(l.s)) == SQLITE_ROW) {
        int64_t sheet = sqlite3_column_int64(l.s, 0);
        while (at < part.sheets.size() && part.sheets[at].id < sheet) ++at;
        if (at == part.sheets.size()) break;
        if (part.sheets[at].id != sheet) continue;  // a line of no sheet of these stages
        PartLine line;
        line.sheet = static_cast<int32_t>(at);
        line.position = static_cast<int16_t>(sqlite3_column_int(l.s, 1));
        std::string_view carText = columnView(l.s, 2);
        line.named = printableAscii(carText)
                         ? carText.find_first_not_of(' ') != std::string_view::npos
                         : namesCar(received(carText));
        if (line.named) {
            line.car = part.cars.id(carText);
            if (part.sheets[at].finish) {
                std::string_view timeText = columnView(l.s, 3);
                if (printableAscii(timeText)) {
                    time.assign(timeText);
                } else {
                    time = received(timeText);
                }
                std::optional<int64_t> t = readStageTime(time);
                line.readable = t.has_value();
                line.hundredths = t.value_or(0);
            }
        }
        part.lines[static_cast<size_t>(part.sheets[at].stage)].push_back(line);
    }
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// A part's sheets after the parts before it: their rows, their stages'
// counts of sheets and the sheet numbers of each control; each of its cars
// numbered among the journal's cars.
void addPart(Part& part, std::vector<SheetRow>& rows, std::vector<StageScan>& stages,
             Interned& cars) {
    for (const PartSheet& p : part.sheets) {
        rows.push_back(SheetRow{p.id, p.arrived, p.stage, p.finish});
        StageScan& stage = stages[static_cast<size_t>(p.stage)];
        ++stage.sheets;
        if (p.repeated) ++stage.repeated;
        if (p.number < 1) continue;
        ControlNumbers* control = nullptr;
        for (ControlNumbers& c : stage.controls) {
            if (c.finish == p.finish && c.sender == p.sender) control = &c;
        }
        if (!control) {
            stage.controls.push_back(ControlNumbers{p.finish, p.sender, {}});
            control = &stage.controls.back();
        }
        control->numbers.push_back(p.number);
    }
    part.journalCar.clear();
    for (const Text* car : part.cars.texts) part.journalCar.push_back(cars.ofText(*car));
}

// The lines of one stage counted in order of arrival, part after part
// (`first`: each part's first sheet among the rows).
void foldStage(size_t s, const std::vector<Part>& parts, const std::vector<size_t>& first,
               const std::vector<SheetRow>& rows, StageScan& stage) {
    int32_t seq = 0;
    for (size_t k = 0; k < first.size(); ++k) {
        for (const PartLine& l : parts[k].lines[s]) {
            auto at = static_cast<int32_t>(first[k] + static_cast<size_t>(l.sheet));
            if (!l.named) {
                ++stage.unplaced;
                continue;
            }
            ++seq;
            int32_t id = parts[k].journalCar[static_cast<size_t>(l.car)];
            CarOnStage& car = stage.car(id);
            if (!rows[static_cast<size_t>(at)].finish) {
                ++stage.started;
                if (!car.started) {
                    car.started = true;
                    car.startSeq = seq;
                    car.startSheet = at;
                    car.startPosition = l.position;
                }
                continue;
            }
            ++stage.finished;
            ++car.finishLines;
            if (!l.readable) {
                ++stage.unreadable;
                stage.unreadableCars.push_back(id);
            } else if (car.readable++ == 0) {
                car.hundredths = l.hundredths;
                car.readableSeq = seq;
                car.readableSheet = at;
                car.readablePosition = l.position;
            } else if (car.hundredths != l.hundredths) {
                car.differ = true;
            }
        }
    }
}

// Every sheet of the view's stages read in parts side by side, then counted
// stage by stage side by side, each in order of arrival.
bool readAll(const std::string& path, sqlite3* db, const JournalView& view, int64_t leastPerPart,
             std::vector<SheetRow>& rows, std::vector<StageScan>& stages,
             std::vector<size_t>& missing, Interned& cars) {
    StageIndex stageIndex;
    for (size_t i = 0; i < view.stages.size(); ++i) {
        stageIndex.emplace(cp437Display(view.stages[i], true), static_cast<int32_t>(i));
    }
    unsigned threads = readingParts();
    std::vector<Part> parts(threads);
    size_t read =
        readInParts(path, db, threads, leastPerPart, [&](sqlite3* on, size_t k, SheetIds ids) {
            return readPart(on, stageIndex, ids, parts[k]);
        });
    if (read == 0) return false;
    parts.resize(read);
    std::vector<size_t> first;
    for (Part& part : parts) {
        first.push_back(rows.size());
        addPart(part, rows, stages, cars);
    }
    runSideBySide(stages.size(), read,
                  [&](size_t s) { foldStage(s, parts, first, rows, stages[s]); });
    for (size_t i = 0; i < stages.size(); ++i) {
        for (ControlNumbers& c : stages[i].controls) {
            std::vector<int32_t>& got = c.numbers;
            std::sort(got.begin(), got.end());
            got.erase(std::unique(got.begin(), got.end()), got.end());
            // Distinct numbers from 1 with no gap run up to their count.
            if (got.back() > static_cast<int32_t>(got.size())) ++missing[i];
        }
        stages[i].controls.clear();
    }
    return true;
}

// A line listed in full: its texts and its sheet's.
bool fullLine(Statement& q, const SheetRow& row, int16_t position, SheetKind kind,
              BoardLine& line) {
    sqlite3_reset(q.s);
    sqlite3_bind_int64(q.s, 1, row.id);
    sqlite3_bind_int(q.s, 2, position);
    if (sqlite3_step(q.s) != SQLITE_ROW) return false;
    line.car = received(columnView(q.s, 0));
    line.time = received(columnView(q.s, 1));
    line.kind = kind;
    line.sheetNumber = received(columnView(q.s, 2));
    line.sender = received(columnView(q.s, 3));
    line.position = position;
    line.arrived = sqlite3_column_int64(q.s, 4);
    return true;
}

}  // namespace

StageSummary summarizeStage(const StageBoard& b, const StageClassification& c, size_t leaders,
                            size_t onStage) {
    StageSummary s;
    s.stage = b.stage;
    s.sheets = b.sheets;
    s.started = b.started.size();
    s.finished = b.finished.size();
    s.onStage = b.onStage.size();
    s.classified = c.classified.size();
    s.finishedWithoutStart = b.finishedWithoutStart.size();
    s.unplaced = b.unplaced.size();
    s.repeated = b.repeated.size();
    s.missing = b.missing.size();
    s.unreadable = c.unreadable.size();
    s.conflicting = c.conflicting.size();
    s.leaders.assign(
        c.classified.begin(),
        c.classified.begin() + static_cast<std::ptrdiff_t>(std::min(leaders, c.classified.size())));
    s.firstOnStage.assign(
        b.onStage.begin(),
        b.onStage.begin() + static_cast<std::ptrdiff_t>(std::min(onStage, b.onStage.size())));
    return s;
}

bool readResultsOn(const std::string& path, sqlite3* db, const JournalView& view, int64_t now,
                   int32_t limitMinutes, size_t leaders, size_t onStage, JournalResults& results,
                   int64_t leastPerPart) {
    std::vector<SheetRow> rows;
    std::vector<StageScan> scans(view.stages.size());
    std::vector<size_t> missing(view.stages.size(), 0);
    Interned cars;
    if (!readAll(path, db, view, leastPerPart, rows, scans, missing, cars)) return false;
    Statement line(db, kLineSql);
    if (!line.s) return false;
    results = JournalResults{};
    for (size_t i = 0; i < scans.size(); ++i) {
        StageScan& scan = scans[i];
        StageSummary s;
        s.stage = view.stages[i];
        s.sheets = scan.sheets;
        s.started = scan.started;
        s.finished = scan.finished;
        s.unplaced = scan.unplaced;
        s.repeated = scan.repeated;
        s.missing = missing[i];
        s.unreadable = scan.unreadable;
        std::vector<const CarOnStage*> out;
        for (const CarOnStage& car : scan.cars) {
            if (!car.started) s.finishedWithoutStart += static_cast<size_t>(car.finishLines);
            if (car.started && car.finishLines == 0) out.push_back(&car);
            if (car.differ) s.conflicting += static_cast<size_t>(car.readable);
            if (car.classified()) ++scan.classifiedCars;
        }
        // The leaders: the fastest, equal times by arrival.
        std::vector<const CarOnStage*> fastest;
        fastest.reserve(scan.classifiedCars);
        for (const CarOnStage& car : scan.cars) {
            if (car.classified()) fastest.push_back(&car);
        }
        size_t shown = std::min(leaders, fastest.size());
        std::partial_sort(fastest.begin(), fastest.begin() + static_cast<std::ptrdiff_t>(shown),
                          fastest.end(), [](const CarOnStage* a, const CarOnStage* b) {
                              return a->hundredths != b->hundredths
                                         ? a->hundredths < b->hundredths
                                         : a->readableSeq < b->readableSeq;
                          });
        s.classified = scan.classifiedCars;
        for (size_t k = 0; k < shown; ++k) {
            const CarOnStage& car = *fastest[k];
            ClassifiedCar entry;
            if (!fullLine(line, rows[static_cast<size_t>(car.readableSheet)], car.readablePosition,
                          SheetKind::finish, entry.line)) {
                return false;
            }
            entry.line.noStart = !car.started;
            entry.hundredths = car.hundredths;
            s.leaders.push_back(entry);
        }
        placeAll(s.leaders, [](const ClassifiedCar& e) { return e.hundredths; });
        // Longest on the stage first; equal start times by arrival.
        std::sort(out.begin(), out.end(), [&rows](const CarOnStage* a, const CarOnStage* b) {
            int64_t x = rows[static_cast<size_t>(a->startSheet)].arrived;
            int64_t y = rows[static_cast<size_t>(b->startSheet)].arrived;
            return x != y ? x < y : a->startSeq < b->startSeq;
        });
        s.onStage = out.size();
        shown = std::min(onStage, out.size());
        for (size_t k = 0; k < shown; ++k) {
            const CarOnStage& car = *out[k];
            OnStageCar entry;
            if (!fullLine(line, rows[static_cast<size_t>(car.startSheet)], car.startPosition,
                          SheetKind::start, entry.start)) {
                return false;
            }
            int64_t seconds = std::max<int64_t>(0, now - entry.start.arrived);
            entry.minutes = static_cast<int32_t>(seconds / 60);
            entry.late = limitMinutes > 0 && seconds > static_cast<int64_t>(limitMinutes) * 60;
            s.firstOnStage.push_back(entry);
        }
        results.stages.push_back(std::move(s));
    }

    // The standings over the stages with a classified car. Equal totals stay
    // in the order the cars first come in those stages (in each, its
    // classified cars fastest first, then those with differing times, then
    // those with unreadable ones, each by arrival): that order is a key.
    Standings& st = results.standings;
    std::vector<const StageScan*> counted;
    for (size_t i = 0; i < scans.size(); ++i) {
        if (scans[i].classifiedCars == 0) continue;
        st.stages.push_back(view.stages[i]);
        counted.push_back(&scans[i]);
    }
    struct FirstCome {
        int32_t stage = 0;
        int32_t list = 0;  // 0 classified, 1 differing times, 2 unreadable
        int64_t hundredths = 0;
        int32_t seq = 0;
        bool operator<(const FirstCome& o) const {
            if (stage != o.stage) return stage < o.stage;
            if (list != o.list) return list < o.list;
            if (hundredths != o.hundredths) return hundredths < o.hundredths;
            return seq < o.seq;
        }
    };
    size_t carCount = cars.texts.size();
    std::vector<bool> noted(carCount, false);
    std::vector<FirstCome> first(carCount);
    std::vector<int64_t> total(carCount, 0);
    std::vector<size_t> on(carCount, 0);
    std::vector<int32_t> listed;
    for (size_t k = 0; k < counted.size(); ++k) {
        const StageScan& scan = *counted[k];
        auto stage = static_cast<int32_t>(k);
        for (const CarOnStage& car : scan.cars) {
            auto c = static_cast<size_t>(car.car);
            if (car.classified()) {
                total[c] += car.hundredths;
                ++on[c];
            }
            if (noted[c] || (!car.classified() && !car.differ)) continue;
            noted[c] = true;
            listed.push_back(car.car);
            first[c] = car.classified() ? FirstCome{stage, 0, car.hundredths, car.readableSeq}
                                        : FirstCome{stage, 1, 0, car.readableSeq};
        }
        for (size_t u = 0; u < scan.unreadableCars.size(); ++u) {
            auto c = static_cast<size_t>(scan.unreadableCars[u]);
            if (noted[c]) continue;
            noted[c] = true;
            listed.push_back(scan.unreadableCars[u]);
            first[c] = FirstCome{stage, 2, 0, static_cast<int32_t>(u)};
        }
    }
    std::sort(listed.begin(), listed.end(), [&first](int32_t a, int32_t b) {
        return first[static_cast<size_t>(a)] < first[static_cast<size_t>(b)];
    });
    for (int32_t car : listed) {
        const Text& text = *cars.texts[static_cast<size_t>(car)];
        int64_t sum = total[static_cast<size_t>(car)];
        if (on[static_cast<size_t>(car)] == counted.size()) {
            StandingCar entry;
            entry.car = text;
            entry.total = sum;
            st.classified.push_back(entry);
            continue;
        }
        IncompleteCar apart{text, sum, {}};
        for (size_t k = 0; k < counted.size(); ++k) {
            const CarOnStage* there = counted[k]->find(car);
            if (!there || !there->classified()) apart.lacking.push_back(st.stages[k]);
        }
        st.incomplete.push_back(std::move(apart));
    }
    orderStandings(st);
    return true;
}

JournalView readJournalResults(const std::string& path, int64_t now, int32_t limitMinutes,
                               size_t leaders, size_t onStage, JournalResults& results) {
    results = JournalResults{};
    JournalView view = readJournalThen(path, [&](sqlite3* db, const JournalView& v) {
        return readResultsOn(path, db, v, now, limitMinutes, leaders, onStage, results);
    });
    if (!view.readable) results = JournalResults{};
    return view;
}
