// One publication of the results office at a big rally's size: 300 cars in
// 10 classes over 25 stages (3,000 sheets), 200 decisions on the record. The
// issue (the classification from the journal, its text, its PDF, its place
// in office.db and its printout to a file) must take under a second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "board/journal_read.h"
#include "link/formats.h"
#include "office/office_db.h"
#include "office/results.h"
#include "server/journal.h"

namespace {

// Times a whole publication by running the results command in this process against a journal and
// an office file prepared beforehand. Rally writes both into a temporary folder and removes the
// folder when it goes. The benchmark then calls runResults with the arguments a user would type,
// again and again on the same files, so each publication finds the earlier ones already there. The
// budget is printed as a counter and enforces nothing.
constexpr int kCars = 300;
constexpr int kClasses = 10;
constexpr int kStages = 25;
constexpr int kDecisions = 200;
constexpr double kBudgetSeconds = 1.0;

ReceivedSheet sheetOf(SheetKind kind, int stage, int number) {
    Text line = Text(kind == SheetKind::start ? "I1PA" : "I1AR") + "> @" +
                (kind == SheetKind::start ? "P" : "A") + "[" + numberText(stage) + "[" +
                numberText(static_cast<int16_t>(number));
    for (int i = 0; i < kSheetLines; ++i) {
        // With five lines a sheet, sheet 2 holds cars 6 to 10. Car 6 on stage 3 gets 4 + 3 % 5 = 7
        // minutes and 20 + (42 + 39) % 40 = 21 seconds, so 7.21.6. Starting from 20 keeps the
        // seconds at two digits, 20 to 59.
        int car = (number - 1) * kSheetLines + i + 1;
        int seconds = 20 + (car * 7 + stage * 13) % 40;
        line += "[" + std::to_string(car) + "[" +
                (kind == SheetKind::finish
                     ? std::to_string(4 + stage % 5) + "." + std::to_string(seconds) + "." +
                           std::to_string(car % 10)
                     : "");
    }
    line.pop_back();
    ReceivedSheet sheet;
    decodeSheetLine(line, kind, sheet);
    return sheet;
}

struct Rally {
    std::string dir;
    std::string journal;
    std::string office;

    Rally() {
        dir = (std::filesystem::temp_directory_path() / "cr-office-bench-XXXXXX").string();
        if (!mkdtemp(dir.data())) std::abort();
        journal = dir + "/results.db";
        office = dir + "/office.db";
        journalOpen(journal.c_str());
        journalBeginPass();
        int64_t t = 1800000000;
        for (int stage = 1; stage <= kStages; ++stage) {
            for (int n = 1; n <= kCars / kSheetLines; ++n) {
                journalSheet(sheetOf(SheetKind::start, stage, n), t++);
                journalSheet(sheetOf(SheetKind::finish, stage, n), t++);
            }
        }
        journalEndPass();
        journalClose();

        OfficeFile file;
        // Entries and decisions go into one write, which takes effect at commitWrite; a file that
        // cannot be opened or committed ends the program, since there would be nothing to measure.
        if (!openOfficeFile(file, office) || !beginWrite(file)) std::abort();
        std::vector<OfficeEntry> entries;
        for (int car = 1; car <= kCars; ++car) {
            entries.push_back({std::to_string(car), "Pilota " + std::to_string(car),
                               "Navigatore " + std::to_string(car), "Vettura",
                               "CL" + std::to_string(car % kClasses), "R", "Scuderia"});
        }
        replaceEntries(file, entries);
        for (int i = 1; i <= kDecisions; ++i) {
            Decision d;
            d.at = 1800000000 + i;
            d.by = "Ufficio";
            // 37 and 300 share no factor, so the 200 decisions fall on 200 different cars. i = 15
            // gives 1 + 555 % 300 = car 256, on stage 16.
            d.car = std::to_string(1 + (i * 37) % kCars);
            d.stage = " " + std::to_string(1 + i % kStages);
            d.reason = "decisione " + std::to_string(i);
            // Multiples of 10 are also multiples of 5, so this test must come first. The result is
            // 20 statuses, 20 times and 160 penalties.
            if (i % 10 == 0) {
                d.kind = "status";
                d.status = "RIT";
            } else if (i % 5 == 0) {
                d.kind = "time";
                d.hundredths = 30000 + i;
                d.valueText = "5.00.0";
            } else {
                d.kind = "penalty";
                d.hundredths = 1000;
                d.valueText = "10s";
            }
            addDecision(file, d);
        }
        if (!commitWrite(file)) std::abort();
    }
    ~Rally() { std::filesystem::remove_all(dir); }
};

void BM_OfficePublication(benchmark::State& state) {
    Rally rally;
    // 1800100000 is later than the time of any sheet or decision written by Rally.
    ResultsContext context{"Ufficio", rally.dir + "/prn", 1800100000};
    std::vector<std::string> args = {"--db",    rally.journal, "--office", rally.office,
                                     "publish", "provisional", "--out",    rally.dir + "/out"};
    for (auto _ : state) {
        std::ostringstream out, err;
        if (runResults(args, context, out, err) != 0) {
            state.SkipWithError(err.str().c_str());
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    state.counters["budget_ms"] = kBudgetSeconds * 1000;
}
BENCHMARK(BM_OfficePublication)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
