// The outbox at a control:
//   - its cost on the operator's S: from the start of the sheet's
//     transmission to its first character handed to the driver, the sheet
//     written to "outbox.db" and synced in between, in a folder on the
//     machine's disk (not a memory file system, where a sync costs nothing).
//     The argument is the number of sheets the outbox already holds (a fresh
//     one and a long rally). It must stay within a few milliseconds: the
//     operator notices nothing, and a 1200-baud channel takes a character in
//     about 8 ms;
//   - whole process: the processor use of an idle crpost whose sheet waits
//     for an acknowledgement that never comes (race direction not running),
//     over 25 s (CR_BENCH_IDLE_SECONDS) with its resends, against a loop that
//     spins (100 % of one core).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/screen.h"
#include "link/driver.h"
#include "link/formats.h"
#include "station/outbox.h"
#include "station/outbox_traffic.h"
#include "station/records.h"
#include "station/transmit.h"
#include "tests/support/crnode_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// A driver that notes when the first character of a transmission arrives.
class BenchDriver : public DriverBackend {
  public:
    Clock::time_point first;
    bool seen = false;
    bool present() override { return true; }
    bool status() override { return false; }
    uint8_t getCharacter() override { return 0; }
    void sendCharacter(uint8_t) override {
        if (!seen) first = Clock::now();
        seen = true;
    }
    bool ready() override { return true; }
};

void BM_OperatorSToFirstLine(benchmark::State& state) {
    char pattern[] = "/var/tmp/crpost-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string base = pattern;
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(base);

    BenchDriver driver;
    useDriver(&driver);
    resetScreen();
    fillRoleLabel();
    settings = StationSettings{};
    settings.role = 2;
    settings.stage = 3;
    settings.raceDirection = "DIREZ";
    outboxReset();
    outboxOpen(kOutboxFile);
    for (int64_t i = 0; i < state.range(0); ++i) {
        const size_t kept = outboxAdd(static_cast<int16_t>(i + 1), 3, 2,
                                      {"s DIREZ @A[ 3[ 1[[[[[[[[[[\r"}, outboxTimeNow(), 0);
        outboxTransmitted(kept, 0);
        outboxAcknowledge(numberText(static_cast<int16_t>(i + 1)), 0, outboxTimeNow());
    }
    sheet = Sheet{};
    sheet.number = static_cast<int16_t>(state.range(0) + 1);

    for (auto _ : state) {
        sheet.carNumbers[0] = "101";
        sheet.times[0] = "10.25.3";
        sheet.comment = "nebbia";
        driver.seen = false;
        const Clock::time_point start = Clock::now();
        transmitSheet();
        state.SetIterationTime(std::chrono::duration<double>(driver.first - start).count());
    }
    if (outbox.failed) state.SkipWithError("the outbox could not be written");

    outboxReset();
    useDriver(nullptr);
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(base);
}

}  // namespace

BENCHMARK(BM_OperatorSToFirstLine)
    ->Arg(0)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

namespace {

// crpost in a pseudo-terminal of 80x25; what it writes is collected.
struct PtyControl {
    pid_t pid = -1;
    int fd = -1;
    std::string out;
    PtyControl(const std::string& cwd, const std::string& driver) {
        winsize ws{25, 80, 0, 0};
        pid = forkpty(&fd, nullptr, nullptr, &ws);
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            setenv("CR_DRIVER", driver.c_str(), 1);
            execl(CR_BIN_DIR "/crpost", "crpost", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PtyControl() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) close(fd);
    }
    void send(const std::string& keys) {
        if (write(fd, keys.data(), keys.size()) < 0) std::perror("write");
    }
    // Reads for up to ms; false when the program is gone.
    bool readFor(int ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return true;
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        out.append(buf, static_cast<size_t>(n));
        return true;
    }
    bool waitFor(const std::string& needle, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (out.find(needle) == std::string::npos) {
            if (Clock::now() > end || !readFor(50)) return false;
        }
        return true;
    }
};

double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = s.rfind(')');
    if (at == std::string::npos) return 0;
    std::vector<std::string> fields;
    for (at += 2; at < s.size();) {
        size_t next = s.find(' ', at);
        fields.push_back(s.substr(at, next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    if (fields.size() < 13) return 0;  // utime, stime: fields 14, 15 of the line
    return (std::stod(fields[11]) + std::stod(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

void idleWithAWaitingSheet() {
    char pattern[] = "/tmp/crpost-idle-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    const std::string folder = pattern;
    std::ofstream(folder + "/crpost.cfg")
        << "NOMINATIVO PART1\nSTAZIONE PARTENZA\nPROVA 1\nNET NET\nDIREZIONE DIREZ\n";
    {
        CrnodeProcess node(CR_BIN_DIR "/crnode", {"--node", "NET"});
        PtyControl control(folder, node.driver());
        bool ready = node.ok() && control.waitFor("DIREZIONE", 10000);
        if (ready) control.send(std::string(6, '\r'));
        ready = ready && control.waitFor("CONNECTED to NET", 10000);
        if (ready) control.send("\t" + std::string(8, '\r') + "S\r");
        ready = ready && control.waitFor("IN ATTESA DI CONFERMA", 10000) &&
                control.waitFor("DIREZ not connected", 10000);
        if (!ready) {
            std::printf("the control did not get to a waiting sheet\n");
        } else {
            const char* setting = std::getenv("CR_BENCH_IDLE_SECONDS");
            const double ms = (setting ? std::atof(setting) : 25.0) * 1000;
            const double before = cpuSeconds(control.pid);
            const size_t refusals = countOf(control.out, "DIREZ not connected");
            const auto t0 = Clock::now();
            while (std::chrono::duration<double, std::milli>(Clock::now() - t0).count() < ms) {
                control.readFor(200);
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            std::printf(
                "idle crpost with a sheet waiting, over %.0f s: %.3f %% of one core "
                "(a loop that spins: 100 %%); %zu resends meanwhile\n",
                seconds, (cpuSeconds(control.pid) - before) / seconds * 100,
                countOf(control.out, "DIREZ not connected") - refusals);
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    idleWithAWaitingSheet();
    return 0;
}
