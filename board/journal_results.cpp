// The whole journal's results in two passes: the sheets, then the lines.
#include "board/journal_results.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "board/stage_time.h"
#include "console/cp437.h"

namespace {

// In order of id, which is the order of arrival the boards list lines in.
const char* const kSheetsSql =
    "SELECT id, kind, stageText, sender, arrived, repeats, numberReused, number"
    " FROM sheet ORDER BY id";
const char* const kLinesSql = "SELECT sheet, position, car, time FROM line ORDER BY sheet, position";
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

// The value of a plain car number written without leading zeros, up to six
// digits; -1 for any other text.
int32_t plainValue(std::string_view v) {
    if (v.empty() || v.size() > 6 || (v[0] == '0' && v.size() > 1)) return -1;
    int32_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Each text once, by a number; plain car numbers found by their value.
struct Interned {
    std::unordered_map<Text, int32_t, TextHash, std::equal_to<>> ids;
    std::vector<const Text*> texts;
    std::vector<int32_t> byValue;  // the id of each plain car number, or -1

    int32_t id(std::string_view utf8) {
        int32_t value = plainValue(utf8);
        if (value >= 0) {
            if (static_cast<size_t>(value) >= byValue.size()) {
                byValue.resize(static_cast<size_t>(value) + 1, -1);
            }
            int32_t& known = byValue[static_cast<size_t>(value)];
            if (known < 0) known = fresh(Text(utf8));
            return known;
        }
        if (printableAscii(utf8)) {
            auto at = ids.find(utf8);
            if (at != ids.end()) return at->second;
        }
        Text t = received(utf8);
        auto at = ids.find(t);
        return at != ids.end() ? at->second : fresh(std::move(t));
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

// A car on one stage: what its lines there came to.
struct CarOnStage {
    int32_t car = 0;
    bool started = false;
    int64_t startSeq = 0;  // its first start line, in order of arrival
    size_t startSheet = 0;
    int16_t startPosition = 0;
    int32_t finishLines = 0;
    int32_t readable = 0;  // finish lines with a readable time
    int64_t hundredths = 0;  // of the first of them
    bool differ = false;
    int64_t readableSeq = 0;
    size_t readableSheet = 0;
    int16_t readablePosition = 0;

    bool classified() const { return readable > 0 && !differ; }
};

struct StageScan {
    int32_t sheets = 0;
    size_t started = 0, finished = 0, unplaced = 0, repeated = 0, unreadable = 0;
    std::vector<CarOnStage> cars;
    std::vector<int32_t> slot;                  // by car: its index in cars, or -1
    std::vector<int32_t> unreadableCars;        // the car of each unreadable line, in order
    std::vector<const CarOnStage*> classified;  // fastest first; equal times by arrival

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

// Positions and gaps of a list sorted fastest first, as standings.cpp gives
// them.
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

bool readSheetRows(sqlite3* db, const JournalView& view, std::vector<SheetRow>& rows,
                   std::vector<StageScan>& stages, std::vector<size_t>& missing) {
    std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> stageIndex;
    for (size_t i = 0; i < view.stages.size(); ++i) {
        stageIndex.emplace(cp437Display(view.stages[i], true), static_cast<int32_t>(i));
    }
    // The sheet numbers each control sent for each stage, to find gaps.
    std::unordered_map<std::string, std::vector<int32_t>> numbers;
    Statement q(db, kSheetsSql);
    if (!q.s) return false;
    int rc;
    std::string key;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        auto at = stageIndex.find(columnView(q.s, 2));
        if (at == stageIndex.end()) continue;
        SheetRow row;
        row.id = sqlite3_column_int64(q.s, 0);
        std::string_view kind = columnView(q.s, 1);
        row.finish = !kind.empty() && kind[0] == 'A';
        row.arrived = sqlite3_column_int64(q.s, 4);
        row.stage = at->second;
        StageScan& stage = stages[static_cast<size_t>(row.stage)];
        ++stage.sheets;
        if (sqlite3_column_int(q.s, 5) > 0 || sqlite3_column_int(q.s, 6) != 0) ++stage.repeated;
        if (sqlite3_column_type(q.s, 7) == SQLITE_INTEGER && sqlite3_column_int(q.s, 7) >= 1) {
            key = std::to_string(row.stage);
            key += row.finish ? 'A' : 'P';
            key += received(columnView(q.s, 3));
            numbers[key].push_back(sqlite3_column_int(q.s, 7));
        }
        rows.push_back(row);
    }
    if (rc != SQLITE_DONE) return false;
    for (auto& [k, got] : numbers) {
        std::sort(got.begin(), got.end());
        got.erase(std::unique(got.begin(), got.end()), got.end());
        // Distinct numbers from 1 with no gap run up to their count.
        if (got.back() > static_cast<int32_t>(got.size())) {
            ++missing[static_cast<size_t>(std::stoi(k))];
        }
    }
    return true;
}

bool readLines(sqlite3* db, const std::vector<SheetRow>& rows, std::vector<StageScan>& stages,
               Interned& cars) {
    Statement q(db, kLinesSql);
    if (!q.s) return false;
    size_t at = 0;
    int64_t seq = 0;
    int rc;
    Text time;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        int64_t sheet = sqlite3_column_int64(q.s, 0);
        while (at < rows.size() && rows[at].id < sheet) ++at;
        if (at == rows.size()) break;
        if (rows[at].id != sheet) continue;  // a line of no sheet
        const SheetRow& row = rows[at];
        StageScan& stage = stages[static_cast<size_t>(row.stage)];
        std::string_view carText = columnView(q.s, 2);
        bool named = printableAscii(carText)
                         ? carText.find_first_not_of(' ') != std::string_view::npos
                         : namesCar(received(carText));
        if (!named) {
            ++stage.unplaced;
            continue;
        }
        ++seq;
        int32_t id = cars.id(carText);
        CarOnStage& car = stage.car(id);
        auto position = static_cast<int16_t>(sqlite3_column_int(q.s, 1));
        if (!row.finish) {
            ++stage.started;
            if (!car.started) {
                car.started = true;
                car.startSeq = seq;
                car.startSheet = at;
                car.startPosition = position;
            }
            continue;
        }
        ++stage.finished;
        ++car.finishLines;
        time = received(columnView(q.s, 3));
        std::optional<int64_t> t = readStageTime(time);
        if (!t) {
            ++stage.unreadable;
            stage.unreadableCars.push_back(id);
        } else if (car.readable++ == 0) {
            car.hundredths = *t;
            car.readableSeq = seq;
            car.readableSheet = at;
            car.readablePosition = position;
        } else if (car.hundredths != *t) {
            car.differ = true;
        }
    }
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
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
    s.leaders.assign(c.classified.begin(),
                     c.classified.begin() +
                         static_cast<std::ptrdiff_t>(std::min(leaders, c.classified.size())));
    s.firstOnStage.assign(b.onStage.begin(),
                          b.onStage.begin() +
                              static_cast<std::ptrdiff_t>(std::min(onStage, b.onStage.size())));
    return s;
}

bool readResultsOn(sqlite3* db, const JournalView& view, int64_t now, int32_t limitMinutes,
                   size_t leaders, size_t onStage, JournalResults& results) {
    std::vector<SheetRow> rows;
    std::vector<StageScan> scans(view.stages.size());
    std::vector<size_t> missing(view.stages.size(), 0);
    Interned cars;
    if (!readSheetRows(db, view, rows, scans, missing) || !readLines(db, rows, scans, cars)) {
        return false;
    }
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
            if (car.classified()) scan.classified.push_back(&car);
        }
        {
            // Sorted by value, then put back as pointers.
            struct Key {
                int64_t hundredths, seq;
                const CarOnStage* car;
            };
            std::vector<Key> keys;
            keys.reserve(scan.classified.size());
            for (const CarOnStage* car : scan.classified) {
                keys.push_back({car->hundredths, car->readableSeq, car});
            }
            std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
                return a.hundredths != b.hundredths ? a.hundredths < b.hundredths : a.seq < b.seq;
            });
            for (size_t k = 0; k < keys.size(); ++k) scan.classified[k] = keys[k].car;
        }
        s.classified = scan.classified.size();
        size_t shown = std::min(leaders, scan.classified.size());
        for (size_t k = 0; k < shown; ++k) {
            const CarOnStage& car = *scan.classified[k];
            ClassifiedCar entry;
            if (!fullLine(line, rows[car.readableSheet], car.readablePosition, SheetKind::finish,
                          entry.line)) {
                return false;
            }
            entry.line.noStart = !car.started;
            entry.hundredths = car.hundredths;
            s.leaders.push_back(entry);
        }
        placeAll(s.leaders, [](const ClassifiedCar& e) { return e.hundredths; });
        // Longest on the stage first; equal start times by arrival.
        std::sort(out.begin(), out.end(), [&rows](const CarOnStage* a, const CarOnStage* b) {
            int64_t x = rows[a->startSheet].arrived, y = rows[b->startSheet].arrived;
            return x != y ? x < y : a->startSeq < b->startSeq;
        });
        s.onStage = out.size();
        shown = std::min(onStage, out.size());
        for (size_t k = 0; k < shown; ++k) {
            const CarOnStage& car = *out[k];
            OnStageCar entry;
            if (!fullLine(line, rows[car.startSheet], car.startPosition, SheetKind::start,
                          entry.start)) {
                return false;
            }
            int64_t seconds = std::max<int64_t>(0, now - entry.start.arrived);
            entry.minutes = static_cast<int32_t>(seconds / 60);
            entry.late = limitMinutes > 0 && seconds > static_cast<int64_t>(limitMinutes) * 60;
            s.firstOnStage.push_back(entry);
        }
        results.stages.push_back(std::move(s));
    }

    // The standings over the stages with a classified car: each car in the
    // order it first comes in them (a stage's classified cars, then those
    // with differing times, then those with unreadable ones), which is how
    // equal totals stay in order.
    Standings& st = results.standings;
    std::vector<const StageScan*> counted;
    for (size_t i = 0; i < scans.size(); ++i) {
        if (scans[i].classified.empty()) continue;
        st.stages.push_back(view.stages[i]);
        counted.push_back(&scans[i]);
    }
    std::vector<int32_t> order;
    std::vector<bool> noted(cars.texts.size(), false);
    std::vector<int64_t> total(cars.texts.size(), 0);
    std::vector<size_t> on(cars.texts.size(), 0);
    auto note = [&](int32_t car) {
        if (!noted[static_cast<size_t>(car)]) {
            noted[static_cast<size_t>(car)] = true;
            order.push_back(car);
        }
    };
    for (const StageScan* scan : counted) {
        for (const CarOnStage* car : scan->classified) {
            note(car->car);
            total[static_cast<size_t>(car->car)] += car->hundredths;
            ++on[static_cast<size_t>(car->car)];
        }
        std::vector<const CarOnStage*> differing;
        for (const CarOnStage& car : scan->cars) {
            if (car.differ) differing.push_back(&car);
        }
        std::sort(differing.begin(), differing.end(),
                  [](const CarOnStage* a, const CarOnStage* b) {
                      return a->readableSeq < b->readableSeq;
                  });
        for (const CarOnStage* car : differing) note(car->car);
        for (int32_t car : scan->unreadableCars) note(car);
    }
    for (int32_t car : order) {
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
    std::stable_sort(st.classified.begin(), st.classified.end(),
                     [](const StandingCar& a, const StandingCar& b) { return a.total < b.total; });
    placeAll(st.classified, [](const StandingCar& e) { return e.total; });
    std::stable_sort(st.incomplete.begin(), st.incomplete.end(),
                     [](const IncompleteCar& a, const IncompleteCar& b) {
                         return a.lacking.size() != b.lacking.size()
                                    ? a.lacking.size() < b.lacking.size()
                                    : a.total < b.total;
                     });
    return true;
}

JournalView readJournalResults(const std::string& path, int64_t now, int32_t limitMinutes,
                               size_t leaders, size_t onStage, JournalResults& results) {
    results = JournalResults{};
    JournalView view = readJournalThen(path, [&](sqlite3* db, const JournalView& v) {
        return readResultsOn(db, v, now, limitMinutes, leaders, onStage, results);
    });
    if (!view.readable) results = JournalResults{};
    return view;
}
