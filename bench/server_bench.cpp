// Race direction's reception under load: sheet lines taken from the driver,
// decoded, shown in the message window, logged, printed, journaled and
// acknowledged once the log is synced and the journal committed, through
// serverPoll, the main loop's raw display and finishReception, with the
// printer, the log and the journal as files in a temporary folder.
//
// The figure is compared with a 9600-baud link, about 1,000 characters a
// second: "vs9600baud" says how many such links the server keeps up with.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

// Sheet lines per poll as the argument: 1 is a link that brings one line at a
// time (one sync per line), 20 a burst.
void BM_SheetLinesThroughServerPoll(benchmark::State& state) {
    const int perPoll = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/crbase-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(pattern);

    BenchDriver driver;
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

    setLogHandOff(nullptr);
    closeLog();
    resetReception();
    journalClose();
    closePrinterChannel();
    useDriver(nullptr);
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_SheetLinesThroughServerPoll)
    ->Arg(1)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
