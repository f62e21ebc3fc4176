// Race direction's reception under load: sheet lines taken from the driver,
// decoded, shown in the message window, logged, printed, journaled and
// acknowledged once the log is synced and the journal committed, through
// serverPoll, the main loop's raw display and finishReception, with the
// printer, the log and the journal as files in a temporary folder.
//
// The figure is compared with a 9600-baud link, about 1,000 characters a
// second: "vs9600baud" says how many such links the server keeps up with.
//
// Then a sheet's CR to its acknowledgement with 1,000,000 sheets already in
// the journal, over 2,000 sheets, one a pass, the loop idle between them:
// the largest time within 5 ms, with the journal's checkpoint where the loop
// runs it (when idle) beside where SQLite's own checkpoint ran it (inside a
// commit, so in the pass).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/window.h"
#include "link/driver.h"
#include "server/journal.h"
#include "server/log.h"
#include "server/printout.h"
#include "server/reception.h"

namespace {

// A driver that hands out a prepared text and takes whatever is sent.
class BenchDriver : public DriverBackend {
  public:
    Text incoming;
    size_t next = 0;
    size_t sentCharacters = 0;
    bool present() override { return true; }
    bool status() override { return next < incoming.size(); }
    uint8_t getCharacter() override { return static_cast<uint8_t>(incoming[next++]); }
    void sendCharacter(uint8_t) override { ++sentCharacters; }
    bool ready() override { return true; }
};

const Text kLine = "IW1XYZ> @A[ 3[ 12[101[10.25.3[102[10.26.1[103[10.27.9[[[[\r";
constexpr double kLinkCharactersPerSecond = 960.0;  // 9600 baud, 10 bits a character

// Race direction in `folder` as crbase runs it (printer, LOG, journal, the
// server's window handing every text to the log), over `driver`. Returns the
// folder the bench was in, for closeRaceDirection.
std::string openRaceDirection(const std::string& folder, BenchDriver& driver) {
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    useDriver(&driver);
    openPrinterChannel("");
    openLog();
    journalOpen(kJournalFile);
    resetScreen();
    selectWindowVariant(WindowVariant::server);
    setLogHandOff(logText);
    setPrintArea(2, 25);
    windowRow = 2;
    windowColumn = 1;
    resetReception();
    return cwd;
}

// Closes what openRaceDirection opened and goes back to `cwd`.
void closeRaceDirection(const std::string& cwd) {
    setLogHandOff(nullptr);
    closeLog();
    resetReception();
    journalClose();
    closePrinterChannel();
    useDriver(nullptr);
    std::filesystem::current_path(cwd);
}

// Sheet lines per poll as the argument: 1 is a link that brings one line at a
// time (one sync per line), 20 a burst.
void BM_SheetLinesThroughServerPoll(benchmark::State& state) {
    const int perPoll = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/crbase-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    BenchDriver driver;
    const std::string cwd = openRaceDirection(pattern, driver);

    Text burst;
    for (int i = 0; i < perPoll; ++i) burst += kLine;
    int64_t lines = 0;
    for (auto _ : state) {
        driver.incoming = burst;
        driver.next = 0;
        serverPoll();
        if (!receivedText.empty()) showMessage(receivedText);
        finishReception();
        lines += perPoll;
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.counters["vs9600baud"] = benchmark::Counter(
        static_cast<double>(lines) * static_cast<double>(kLine.size()) / kLinkCharactersPerSecond,
        benchmark::Counter::kIsRate);
    const size_t ackSize = Text("s IW1XYZ RICEVUTO FOGLIO N.  12\r").size();
    if (driver.sentCharacters != static_cast<size_t>(lines) * ackSize) {
        state.SkipWithError("not every sheet was acknowledged");
    }

    closeRaceDirection(cwd);
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_SheetLinesThroughServerPoll)
    ->Arg(1)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A journal of 1,000,000 sheets (300 cars, 25 stages, three lines each),
// made once per run by one bulk insert, in a folder of its own.
constexpr int kJournaled = 1000000;
const char* const kBulkSheets =
    "PRAGMA synchronous=OFF;"
    "BEGIN;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)"
    " INSERT INTO sheet(kind, stage, stageText, number, numberText, sender, arrived, lastArrived)"
    " SELECT 'A', i % 25 + 1, ' ' || (i % 25 + 1), i / 25 % 30000, ' ' || (i / 25 % 30000),"
    " 'IW' || (i % 40), 1767225600 + i, 1767225600 + i FROM n;"
    "INSERT INTO line(sheet, position, car, time)"
    " SELECT id, p, CAST((id * 3 + p) % 300 + 1 AS TEXT), '10.' || (id % 60) || '.' || p"
    " FROM sheet, (SELECT 1 AS p UNION ALL SELECT 2 UNION ALL SELECT 3);"
    "COMMIT;"
    "PRAGMA wal_checkpoint(TRUNCATE);";

std::string largeFolder;  // made by the first run that needs it

std::string largeJournalFolder() {
    std::string& folder = largeFolder;
    if (!folder.empty()) return folder;
    char pattern[] = "/tmp/crbase-bench-large-XXXXXX";
    if (!mkdtemp(pattern)) return folder;
    const std::string path = std::string(pattern) + "/" + kJournalFile;
    if (!journalOpen(path.c_str())) return folder;
    journalClose();
    sqlite3* db = nullptr;
    const bool made = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, kBulkSheets, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (made) folder = pattern;
    return folder;
}

// Argument 0: the checkpoint when the loop is idle, as crbase runs it;
// 1: the checkpoint in the pass, where SQLite's own ran before.
void BM_AcknowledgementWithAMillionJournaled(benchmark::State& state) {
    const bool inThePass = state.range(0) == 1;
    const std::string folder = largeJournalFolder();
    if (folder.empty()) {
        state.SkipWithError("no journal of 1,000,000 sheets");
        return;
    }
    BenchDriver driver;
    const std::string cwd = openRaceDirection(folder, driver);

    static int next = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < 2000; ++i, ++next) {
            driver.incoming = "IW1XYZ> @A[ 3[ " + std::to_string(next % 30000) + "[" +
                              std::to_string(next % 300 + 1) + "[10.25.3[102[10.26.1[[[[[[\r";
            driver.next = 0;
            const size_t sent = driver.sentCharacters;
            const auto from = std::chrono::steady_clock::now();
            serverPoll();
            if (!receivedText.empty()) showMessage(receivedText);
            finishReception();
            if (inThePass) journalCheckpoint(kCheckpointPages);
            const auto to = std::chrono::steady_clock::now();
            if (driver.sentCharacters == sent) state.SkipWithError("a sheet not acknowledged");
            ms.push_back(std::chrono::duration<double, std::milli>(to - from).count());
            // The loop, idle until the next sheet, runs the checkpoint before it
            // waits.
            if (!inThePass) journalCheckpoint(kCheckpointPages);
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["max_ms"] = ms.back();
    state.counters["budget_max_ms"] = 5;
    state.counters["journaled"] = kJournaled;

    closeRaceDirection(cwd);
}
BENCHMARK(BM_AcknowledgementWithAMillionJournaled)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!largeFolder.empty()) std::filesystem::remove_all(largeFolder);
    return 0;
}
