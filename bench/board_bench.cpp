// The board's work per refresh over a journal far larger than any rally's:
// 100,000 sheets of 20 stages (half start, half finish sheets, five cars
// each), written by the journal as crbase writes it. Each face's refresh, a
// CSV and one export must stay under a tenth of a second, so that the page
// can refresh every few seconds on an old laptop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "board/board_console.h"
#include "board/board_csv.h"
#include "board/board_export.h"
#include "board/board_page.h"
#include "board/journal_read.h"
#include "board/journal_results.h"
#include "console/screen.h"
#include "link/formats.h"
#include "server/journal.h"

namespace {

constexpr int kStages = 20;
constexpr int kSheets = 100000;
constexpr double kBudgetSeconds = 0.1;

// A sheet as decoded from its delivered line.
ReceivedSheet sheetOf(SheetKind kind, int stage, int number) {
    Text line = Text(kind == SheetKind::start ? "I1PA" : "I1AR") + std::to_string(stage) + "> @" +
                (kind == SheetKind::start ? "P" : "A") + "[" + numberText(stage) + "[" +
                numberText(static_cast<int16_t>(number));
    for (int i = 0; i < kSheetLines; ++i) {
        int car = (number - 1) * kSheetLines + i + 1;
        // Every tenth car has not reached the finish yet.
        if (kind == SheetKind::finish && car % 10 == 0) {
            line += "[[";
            continue;
        }
        line += "[" + std::to_string(car) + "[" +
                (kind == SheetKind::finish ? std::to_string(10 + car % 50) + ".25.3" : "");
    }
    line.pop_back();  // no "[" after the last time
    ReceivedSheet sheet;
    decodeSheetLine(line, kind, sheet);
    return sheet;
}

// The journal, made once per run of the program.
const std::string& journalPath() {
    static std::string dir;
    static std::string path = [] {
        dir = (std::filesystem::temp_directory_path() / "cr-board-bench-XXXXXX").string();
        if (!mkdtemp(dir.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(dir); });
        std::string p = dir + "/results.db";
        journalOpen(p.c_str());
        int64_t t = static_cast<int64_t>(std::time(nullptr)) - 8 * 3600;
        int perStage = kSheets / kStages / 2;
        journalBeginPass();  // one transaction for the lot
        for (int n = 1; n <= perStage; ++n) {
            for (int stage = 1; stage <= kStages; ++stage) {
                journalSheet(sheetOf(SheetKind::start, stage, n), t++);
                journalSheet(sheetOf(SheetKind::finish, stage, n), t++);
            }
        }
        journalEndPass();
        journalClose();
        return p;
    }();
    return path;
}

void report(benchmark::State& state) {
    state.counters["budget_ms"] = kBudgetSeconds * 1000;
}

void BM_BoardScreenRefresh(benchmark::State& state) {
    journalPath();
    BoardScreen s;
    s.path = journalPath();
    s.limitMinutes = 30;
    s.board.stage = " 7";
    for (auto _ : state) {
        readBoardScreen(s, static_cast<int64_t>(std::time(nullptr)));
        drawBoardScreen(s);
        benchmark::DoNotOptimize(screen.cells[3][1]);
    }
    report(state);
}
BENCHMARK(BM_BoardScreenRefresh)->Unit(benchmark::kMillisecond);

void BM_BoardScreenStandings(benchmark::State& state) {
    journalPath();
    BoardScreen s;
    s.path = journalPath();
    s.limitMinutes = 30;
    s.shown = BoardView::standings;
    s.board.stage = " 7";
    for (auto _ : state) {
        readBoardScreen(s, static_cast<int64_t>(std::time(nullptr)));
        drawBoardScreen(s);
        benchmark::DoNotOptimize(screen.cells[3][1]);
    }
    report(state);
}
BENCHMARK(BM_BoardScreenStandings)->Unit(benchmark::kMillisecond);

void BM_BoardPageEveryStage(benchmark::State& state) {
    journalPath();  // made before the clock runs
    for (auto _ : state) {
        std::string page = journalPage(journalPath(), nullptr, std::time(nullptr), 30).html;
        benchmark::DoNotOptimize(page.data());
    }
    report(state);
}
BENCHMARK(BM_BoardPageEveryStage)->Unit(benchmark::kMillisecond);

void BM_BoardPageOneStage(benchmark::State& state) {
    journalPath();  // made before the clock runs
    std::string stage = "7";
    for (auto _ : state) {
        std::string page = journalPage(journalPath(), &stage, std::time(nullptr), 30).html;
        benchmark::DoNotOptimize(page.data());
    }
    report(state);
}
BENCHMARK(BM_BoardPageOneStage)->Unit(benchmark::kMillisecond);

void BM_BoardCsvOneStage(benchmark::State& state) {
    journalPath();  // made before the clock runs
    Text stage = " 7";
    for (auto _ : state) {
        JournalView view = readJournal(journalPath(), &stage);
        StageBoard board = buildStageBoard(stage, view.sheets, std::time(nullptr), 30);
        std::string csv = stageCsv(board, classifyStage(board));
        benchmark::DoNotOptimize(csv.data());
    }
    report(state);
}
BENCHMARK(BM_BoardCsvOneStage)->Unit(benchmark::kMillisecond);

void BM_BoardCsvStandings(benchmark::State& state) {
    journalPath();  // made before the clock runs
    for (auto _ : state) {
        JournalResults r;
        readJournalResults(journalPath(), std::time(nullptr), 30, 0, 0, r);
        std::string csv = standingsCsv(r.standings);
        benchmark::DoNotOptimize(csv.data());
    }
    report(state);
}
BENCHMARK(BM_BoardCsvStandings)->Unit(benchmark::kMillisecond);

// The parts of a stage's CSV: the query alone, and the lists worked out
// from it.
void BM_BoardQueryOneStage(benchmark::State& state) {
    journalPath();
    Text stage = " 7";
    for (auto _ : state) {
        JournalView v = readJournal(journalPath(), &stage);
        benchmark::DoNotOptimize(v.sheets.data());
    }
    report(state);
}
BENCHMARK(BM_BoardQueryOneStage)->Unit(benchmark::kMillisecond);

void BM_BoardListsOneStage(benchmark::State& state) {
    Text stage = " 7";
    JournalView v = readJournal(journalPath(), &stage);
    for (auto _ : state) {
        StageBoard b = buildStageBoard(stage, v.sheets, std::time(nullptr), 30);
        StageClassification c = classifyStage(b);
        benchmark::DoNotOptimize(c.classified.data());
    }
    report(state);
}
BENCHMARK(BM_BoardListsOneStage)->Unit(benchmark::kMillisecond);

// The results of every stage as the front page and the standings read them.
void BM_BoardResultsEveryStage(benchmark::State& state) {
    journalPath();
    for (auto _ : state) {
        JournalResults r;
        readJournalResults(journalPath(), std::time(nullptr), 30, 3, 10, r);
        benchmark::DoNotOptimize(r.standings.classified.data());
    }
    report(state);
}
BENCHMARK(BM_BoardResultsEveryStage)->Unit(benchmark::kMillisecond);

// For comparison, not a face: every stage's lists in full from one query on
// one thread, as no face reads them any more (the export reads in parts side
// by side): the query alone, and the lists of every stage worked out from
// it. No budget of their own.
void BM_BoardQueryEveryStage(benchmark::State& state) {
    journalPath();
    for (auto _ : state) {
        JournalView v = readJournal(journalPath(), nullptr);
        benchmark::DoNotOptimize(v.sheets.data());
    }
}
BENCHMARK(BM_BoardQueryEveryStage)->Unit(benchmark::kMillisecond);

void BM_BoardListsEveryStage(benchmark::State& state) {
    JournalView v = readJournal(journalPath(), nullptr);
    for (auto _ : state) {
        for (const Text& s : v.stages) {
            StageBoard b = buildStageBoard(s, v.sheets, std::time(nullptr), 30);
            benchmark::DoNotOptimize(b.started.data());
        }
    }
}
BENCHMARK(BM_BoardListsEveryStage)->Unit(benchmark::kMillisecond);

void BM_BoardExport(benchmark::State& state) {
    journalPath();       // made before the clock runs
    keepExportMemory();  // as the export face sets it up
    std::string dir = (std::filesystem::temp_directory_path() / "cr-board-export-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    for (auto _ : state) {
        std::string problem;
        benchmark::DoNotOptimize(exportBoard(journalPath(), dir, std::time(nullptr), 30, problem,
                                             static_cast<unsigned>(state.range(0))));
    }
    std::filesystem::remove_all(dir);
    report(state);
}
// As crboard exports (0: on exportThreads() threads), then on 1, 2, 4, 8 and 16.
// Last of the board's benchmarks: the export face's setting of the allocator
// stays with the process.
BENCHMARK(BM_BoardExport)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);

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
        journalSheet(sheetOf(SheetKind::finish, 1 + number % kStages, number), number);
    }
    journalClose();
    std::filesystem::remove_all(dir);
    state.counters["sheets_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JournalOneSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    startJournalReading();  // as crboard starts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
