// The board's work per refresh on one thread, over journals written by the
// journal as crbase writes it: the largest real rally (300 cars, 25 stages,
// one car a sheet: 15,000 sheets) and one of 100,000 sheets (2,000 cars).
// Every face's refresh, a stage's CSV, the standings' CSV and one whole
// export must stay within 20 ms at the first size and 300 ms at the second.
// Their time beside the sqlite3 program's equivalent queries, memory, and
// 1,000,000 sheets are bench/board_run.sh's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "board/board_console.h"
#include "board/board_csv.h"
#include "board/board_export.h"
#include "board/board_page.h"
#include "board/journal_read.h"
#include "board/results.h"
#include "console/screen.h"
#include "link/formats.h"
#include "server/journal.h"

namespace {

// Most of these benchmarks time one way of reading a stored journal back and turning it into a
// screen, a page, CSV text or exported files. sheetOf makes the sheets and journalPath stores
// them, keeping one file for each size, which the runs of that size share. Setup stands before the
// timed loop, so writing that file is not counted. The runs with an office add busyOffice's
// entries and decisions to the same reading. The last benchmark instead times the writing of
// single sheets to a journal of its own.
constexpr int kStages = 25;

// A one-car sheet as decoded from its delivered line; every tenth car has
// not reached the finish yet.
ReceivedSheet sheetOf(SheetKind kind, int stage, int car) {
    // Car 12 at the finish of stage 7 gives the sender I1AR7, sheet number 12, car 12 and the time
    // 16.25.3, from 4 + 12 % 50. The car's number doubles as the sheet's, so within a journal from
    // journalPath no two sheets of one kind and stage share a number.
    Text line = Text(kind == SheetKind::start ? "I1PA" : "I1AR") + std::to_string(stage) + "> @" +
                (kind == SheetKind::start ? "P" : "A") + "[" + numberText(stage) + "[" +
                numberText(static_cast<int16_t>(car)) + "[";
    if (kind == SheetKind::finish && car % 10 == 0) {
        line += "[";
    } else {
        line += std::to_string(car) + "[" +
                (kind == SheetKind::finish ? std::to_string(4 + car % 50) + ".25.3[" : "");
    }
    ReceivedSheet sheet;
    decodeSheetLine(line, kind, sheet);
    return sheet;
}

// The journal of `sheets` sheets, made once per run of the program.
const std::string& journalPath(int sheets) {
    // The library may call a benchmark function several times while it settles the iteration
    // count, so the journal is written at the first call and found here afterwards. Callers keep
    // the returned reference, which stays valid when another size is added to the map.
    static std::map<int, std::string> paths;
    auto at = paths.find(sheets);
    if (at != paths.end()) return at->second;
    static std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / "cr-board-bench-XXXXXX").string();
        if (!mkdtemp(d.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(dir); });
        return d;
    }();
    std::string p = dir + "/results-" + std::to_string(sheets) + ".db";
    journalOpen(p.c_str());
    // Sheets are stamped one second apart, starting eight hours ago. 15,000 of them cover 4 h 10
    // min, so the last is still more than three hours old when the board reads it.
    int64_t t = static_cast<int64_t>(std::time(nullptr)) - 8 * 3600;
    // A car has a start and a finish sheet on each stage: 15,000 / 25 / 2 gives 300 cars, 100,000
    // gives 2,000. A size that is not a multiple of 50 is rounded down.
    int cars = sheets / kStages / 2;
    journalBeginPass();  // one transaction for the lot
    for (int stage = 1; stage <= kStages; ++stage) {
        for (int car = 1; car <= cars; ++car)
            journalSheet(sheetOf(SheetKind::start, stage, car), t++);
        for (int car = 1; car <= cars; ++car)
            journalSheet(sheetOf(SheetKind::finish, stage, car), t++);
    }
    journalEndPass();
    // The journal functions take no handle, so this journal is closed before another size or
    // BM_JournalOneSheet opens its own. The benchmarks then read the file by its path.
    journalClose();
    return paths.emplace(sheets, p).first->second;
}

// Only prints the limit beside the measured time; going over it fails nothing. The benchmark's
// first argument must be the number of sheets.
void report(benchmark::State& state) {
    state.counters["budget_ms"] = state.range(0) <= 15000 ? 20 : 300;
}

int64_t now() {
    return static_cast<int64_t>(std::time(nullptr));
}

// s outlives the iterations, so each refresh starts from what the one before left in it.
// drawBoardScreen draws into the shared screen, and the use of one cell keeps that work from being
// optimised away.
void BM_BoardScreenRefresh(benchmark::State& state) {
    BoardScreen s;
    s.path = journalPath(static_cast<int>(state.range(0)));
    s.limitMinutes = 30;
    s.board.stage = " 7";
    for (auto _ : state) {
        readBoardScreen(s, now());
        drawBoardScreen(s);
        benchmark::DoNotOptimize(screen.cells[3][1]);
    }
    report(state);
}

void BM_BoardScreenStandings(benchmark::State& state) {
    BoardScreen s;
    s.path = journalPath(static_cast<int>(state.range(0)));
    s.limitMinutes = 30;
    s.shown = BoardView::standings;
    s.board.stage = " 7";
    for (auto _ : state) {
        readBoardScreen(s, now());
        drawBoardScreen(s);
        benchmark::DoNotOptimize(screen.cells[3][1]);
    }
    report(state);
}

void BM_BoardPageEveryStage(benchmark::State& state) {
    const std::string& path = journalPath(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string page = journalPage(path, nullptr, now(), 30).html;
        benchmark::DoNotOptimize(page.data());
    }
    report(state);
}

void BM_BoardPageOneStage(benchmark::State& state) {
    const std::string& path = journalPath(static_cast<int>(state.range(0)));
    std::string stage = "7";
    for (auto _ : state) {
        std::string page = journalPage(path, &stage, now(), 30).html;
        benchmark::DoNotOptimize(page.data());
    }
    report(state);
}

void BM_BoardCsvOneStage(benchmark::State& state) {
    const std::string& path = journalPath(static_cast<int>(state.range(0)));
    // The stage is written with a leading space here, while the page functions are given a bare
    // "7". The same text goes to readJournal and buildStageBoard, so both work on one stage.
    Text stage = " 7";
    for (auto _ : state) {
        JournalView view = readJournal(path, &stage);
        StageBoard board = buildStageBoard(stage, view.sheets, now(), 30);
        std::string csv = stageCsv(board, classifyStage(board));
        benchmark::DoNotOptimize(csv.data());
    }
    report(state);
}

void BM_BoardCsvStandings(benchmark::State& state) {
    const std::string& path = journalPath(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        JournalResults r;
        readResults(path, now(), 30, Office{}, r);
        std::string csv = standingsCsv(r.standings);
        benchmark::DoNotOptimize(csv.data());
    }
    report(state);
}

void BM_BoardExport(benchmark::State& state) {
    const std::string& path = journalPath(static_cast<int>(state.range(0)));
    std::string dir = (std::filesystem::temp_directory_path() / "cr-board-export-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    for (auto _ : state) {
        std::string problem;
        benchmark::DoNotOptimize(exportBoard(path, dir, now(), 30, problem));
    }
    std::filesystem::remove_all(dir);
    report(state);
}

// The results office's decisions at the largest real size: 300 entries in 10
// classes, and 200 decisions (penalties, corrected times, statuses).
Office busyOffice() {
    Office o;
    for (int car = 1; car <= 300; ++car) {
        o.entries.push_back({std::to_string(car), "Pilota " + std::to_string(car),
                             "Navigatore " + std::to_string(car), "",
                             "C" + std::to_string(car % 10)});
    }
    for (int i = 0; i < 200; ++i) {
        // 7 and 300 share no factor, so the 200 values of i * 7 % 300 all differ and no car gets
        // two decisions. For i = 50, 350 % 300 = 50 gives car 51 on stage 1, and 50 % 4 = 2 makes
        // it a retirement.
        std::string car = std::to_string(1 + i * 7 % 300), stage = std::to_string(1 + i % kStages);
        // The remainder by 4 yields 50 corrected times, 100 penalties and 50 retirements. Times
        // are in hundredths of a second: 30000 is the 5.00.0 beside it. 25 of the penalties, at i
        // = 1, 9 and so on to 193, carry no stage.
        if (i % 4 == 0) o.times.push_back({i, car, stage, 30000, "5.00.0", "correzione"});
        if (i % 4 == 1) o.penalties.push_back({i, car, i % 8 == 1 ? "" : stage, 1000, "penalita"});
        if (i % 4 == 2) o.statuses.push_back({i, car, CarStatus::retired, stage, "ritiro"});
        if (i % 4 == 3) o.penalties.push_back({i, car, stage, 500, "penalita"});
    }
    return o;
}

void BM_BoardStandingsWithOffice(benchmark::State& state) {
    const std::string& path = journalPath(static_cast<int>(state.range(0)));
    Office office = busyOffice();
    for (auto _ : state) {
        JournalResults r;
        readResults(path, now(), 30, office, r);
        // The tally is classified again for class C3 alone, which holds 30 cars (3, 13, up to
        // 293), so the figure includes this on top of readResults.
        std::string csv = standingsCsv(standings(r.tally, office, "C3"), office);
        benchmark::DoNotOptimize(csv.data());
    }
    report(state);
}
// Runs at this size only, whose 300 cars match busyOffice's 300 entries.
BENCHMARK(BM_BoardStandingsWithOffice)->Arg(15000)->Unit(benchmark::kMillisecond);

// Every face with the office's entry list and decisions shown.
void BM_BoardScreenWithOffice(benchmark::State& state) {
    BoardScreen s;
    s.path = journalPath(static_cast<int>(state.range(0)));
    s.limitMinutes = 30;
    s.office = busyOffice();
    s.board.stage = " 7";
    for (auto _ : state) {
        for (BoardView v : {BoardView::classification, BoardView::standings}) {
            s.shown = v;
            readBoardScreen(s, now());
            drawBoardScreen(s);
        }
        benchmark::DoNotOptimize(screen.cells[3][1]);
    }
    state.counters["budget_ms"] = 2 * 20;  // two faces
}
BENCHMARK(BM_BoardScreenWithOffice)->Arg(15000)->Unit(benchmark::kMillisecond);

void BM_BoardPageWithOffice(benchmark::State& state) {
    const std::string& path = journalPath(static_cast<int>(state.range(0)));
    Office office = busyOffice();
    // The second argument picks the page: 0 leads to a null stage, for every stage, and 1 to stage
    // 7. report looks at the first argument alone, so both have the same budget.
    std::string stage = state.range(1) ? "7" : "";
    for (auto _ : state) {
        std::string page =
            journalPage(path, stage.empty() ? nullptr : &stage, now(), 30, PageLinks::web, office)
                .html;
        benchmark::DoNotOptimize(page.data());
    }
    report(state);
}
BENCHMARK(BM_BoardPageWithOffice)
    ->Args({15000, 0})
    ->Args({15000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_BoardCsvWithOffice(benchmark::State& state) {
    const std::string& path = journalPath(static_cast<int>(state.range(0)));
    Office office = busyOffice();
    for (auto _ : state) {
        StageBoard board;
        // Does in one call the reading and building that BM_BoardCsvOneStage does in two, with the
        // office's decisions taken in.
        readStageBoard(path, "7", now(), 30, office, board);
        std::string csv = stageCsv(board, classifyStage(board, office), office);
        benchmark::DoNotOptimize(csv.data());
    }
    report(state);
}
BENCHMARK(BM_BoardCsvWithOffice)->Arg(15000)->Unit(benchmark::kMillisecond);

void BM_BoardExportWithOffice(benchmark::State& state) {
    const std::string& path = journalPath(static_cast<int>(state.range(0)));
    Office office = busyOffice();
    std::string dir = (std::filesystem::temp_directory_path() / "cr-board-export-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    for (auto _ : state) {
        std::string problem;
        benchmark::DoNotOptimize(exportBoard(path, dir, now(), 30, problem, office));
    }
    std::filesystem::remove_all(dir);
    report(state);
}
BENCHMARK(BM_BoardExportWithOffice)->Arg(15000)->Unit(benchmark::kMillisecond);

#define BOARD_BENCHMARK(name) \
    BENCHMARK(name)->Arg(15000)->Arg(100000)->Unit(benchmark::kMillisecond)

BOARD_BENCHMARK(BM_BoardScreenRefresh);
BOARD_BENCHMARK(BM_BoardScreenStandings);
BOARD_BENCHMARK(BM_BoardPageEveryStage);
BOARD_BENCHMARK(BM_BoardPageOneStage);
BOARD_BENCHMARK(BM_BoardCsvOneStage);
BOARD_BENCHMARK(BM_BoardCsvStandings);
BOARD_BENCHMARK(BM_BoardExport);

// What the journal adds to each decoded sheet at race direction: one
// transaction, synced to disk.
void BM_JournalOneSheet(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "cr-board-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    std::string p = dir + "/results.db";
    journalOpen(p.c_str());
    int number = 0;
    for (auto _ : state) {
        ++number;
        // The remainder by 30000 keeps the sheet number within int16_t. After 30,000 sheets the
        // pairs repeat: number 30001 gives stage 2, sheet 1, as number 1 did.
        journalSheet(sheetOf(SheetKind::finish, 1 + number % kStages, number % 30000), number);
    }
    journalClose();
    std::filesystem::remove_all(dir);
    state.counters["sheets_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// A sync is mostly waiting, not processor work, so the run and its sheets_per_s go by wall-clock
// time.
BENCHMARK(BM_JournalOneSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
