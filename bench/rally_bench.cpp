// Whole-process measurements of the programs as operators run them, each
// printed with the figure it is compared with:
//   - processor use of an idle crpost and crbase over 30 s (against one core),
//     with the clock still ticking;
//   - latency from the operator's "S" to the acknowledgement on the control's
//     screen, through crnode (median and 99th percentile);
//   - race direction's throughput: sheet lines decoded, shown, logged (synced
//     to disk before their acknowledgements leave), printed and acknowledged
//     per second, against what a 9600-baud link delivers;
//   - latency from the CR of a sheet line reaching race direction to its
//     acknowledgement leaving (median and 99th percentile), the log's sync
//     included, beside the figure before lines ended at connection
//     boundaries;
//   - bytes sent to the terminal per character typed in the line editor and
//     per line received in the message window.
// The programs run in pseudo-terminals of 80x25; crnode and a raw TCP peer
// stand in for the radio.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/crnode_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A program in a pseudo-terminal of 80x25; everything it writes is collected.
class PtyProgram {
  public:
    PtyProgram(const std::string& path, const std::string& cwd,
               const std::vector<std::string>& env) {
        winsize ws{25, 80, 0, 0};
        pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            for (const std::string& e : env) putenv(strdup(e.c_str()));
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PtyProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    pid_t pid() const { return pid_; }
    void send(const std::string& keys) {
        if (write(fd_, keys.data(), keys.size()) < 0) std::perror("write");
    }
    // Reads until `needle` shows after `from` (true) or the time runs out.
    bool waitFor(const std::string& needle, size_t from = 0, int timeoutMs = 10000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.find(needle, from) == std::string::npos) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0 || !readSome(left)) return false;
        }
        return true;
    }
    // Reads until nothing comes for quietMs; gives the number of bytes read.
    size_t drain(int quietMs) {
        size_t before = out.size();
        while (readSome(quietMs)) {
        }
        return out.size() - before;
    }
    std::string out;

  private:
    bool readSome(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return false;
        char buf[65536];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        out.append(buf, static_cast<size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int fd_ = -1;
};

double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < s.size()) {
        size_t next = s.find(' ', at);
        fields.push_back(s.substr(at, next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Folder {
    std::string path;
    Folder() {
        char pattern[] = "/tmp/rally-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string sub(const std::string& name, const std::string& file, const std::string& cfg) {
        std::filesystem::create_directories(path + "/" + name);
        std::ofstream(path + "/" + name + "/" + file) << cfg;
        return path + "/" + name;
    }
};

const std::string kControlCfg =
    "NOMINATIVO PART1\nSTAZIONE PARTENZA\nPROVA 1\nNET NET\nDIREZIONE DIREZ\n";
const std::string kRaceCfg = "DIREZIONE DIREZ\nNET NET\n";

// Enter through a configuration page of `fields` fields.
void throughPage(PtyProgram& p, int fields) {
    for (int i = 0; i < fields; ++i) p.send("\r");
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

void idleAndLatency() {
    Folder f;
    CrnodeProcess node(CR_BIN_DIR "/crnode", {"--node", "NET"});
    if (!node.ok()) {
        std::printf("crnode did not start\n");
        return;
    }
    const std::string driver = "CR_DRIVER=" + node.driver();
    PtyProgram race(CR_BIN_DIR "/crbase", f.sub("direzione", "crbase.cfg", kRaceCfg),
                    {driver, "CR_PRINTER=" + f.path + "/paper"});
    PtyProgram control(CR_BIN_DIR "/crpost", f.sub("partenza", "crpost.cfg", kControlCfg),
                       {driver});
    race.waitFor("NET");
    throughPage(race, 3);
    control.waitFor("DIREZIONE");
    throughPage(control, 6);
    if (!race.waitFor("CONNECTED") || !control.waitFor("CONNECTED")) {
        std::printf("the programs did not connect\n");
        return;
    }
    race.drain(300);
    control.drain(300);

    // Idle: 30 seconds of nothing, the clock ticking.
    const double raceBefore = cpuSeconds(race.pid());
    const double controlBefore = cpuSeconds(control.pid());
    const size_t controlOut = control.out.size();
    const char* idleSetting = std::getenv("CR_BENCH_IDLE_SECONDS");
    const double idleMs = (idleSetting ? std::atof(idleSetting) : 30.0) * 1000;
    const auto t0 = Clock::now();
    while (msSince(t0) < idleMs) {
        race.drain(200);
        control.drain(200);
    }
    const double seconds = msSince(t0) / 1000;
    const double raceIdle = (cpuSeconds(race.pid()) - raceBefore) / seconds * 100;
    const double controlIdle = (cpuSeconds(control.pid()) - controlBefore) / seconds * 100;
    std::printf(
        "idle processor use over %.0f s: crpost %.3f %%, crbase %.3f %% of one core "
        "(a loop that spins: 100 %%); crpost wrote %zu bytes meanwhile (the clock)\n",
        seconds, controlIdle, raceIdle, control.out.size() - controlOut);

    // Latency: "S" + Enter to the acknowledgement on the control's screen.
    std::vector<double> latencies;
    for (int sheet = 1; sheet <= 200; ++sheet) {
        control.send("\t");
        control.send(std::string(8, '\r') + "S");
        control.drain(5);
        const size_t mark = control.out.size();
        const auto start = Clock::now();
        control.send("\r");
        if (!control.waitFor("N.  " + std::to_string(sheet), mark)) {
            std::printf("acknowledgement of sheet %d missing\n", sheet);
            return;
        }
        latencies.push_back(msSince(start));
        if (std::getenv("CR_BENCH_VERBOSE") && latencies.back() > 20) {
            std::printf("sheet %d: %.1f ms\n", sheet, latencies.back());
        }
        race.drain(0);
    }
    std::printf(
        "latency from the operator's S to the acknowledgement on the control's screen "
        "through crnode, %zu sheets: median %.2f ms, p99 %.2f ms (an operator notices "
        "100 ms; a 1200-baud radio hop costs about 500 ms)\n",
        latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99));
}

// A listening socket on a free loopback port.
int listenLoopback(int& port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, 1);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

void throughputAndTerminalBytes() {
    Folder f;
    int port = 0;
    int listener = listenLoopback(port);
    const std::string driver = "CR_DRIVER=tcp:127.0.0.1:" + std::to_string(port);
    PtyProgram race(CR_BIN_DIR "/crbase", f.sub("direzione", "crbase.cfg", kRaceCfg),
                    {driver, "CR_PRINTER=" + f.path + "/paper"});
    int peer = accept(listener, nullptr, nullptr);
    race.waitFor("NET");
    throughPage(race, 3);
    race.waitFor("STAZIONE SERVER");
    race.drain(300);
    char buf[65536];
    while (recv(peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }

    const int lines = 5000;
    std::string flood;
    for (int i = 0; i < lines; ++i) {
        flood += "IW1XYZ> @A[ 3[ " + std::to_string(i % 30000) + "[101[10.25.3[102[10.26.0[[[[[[\r";
    }
    const auto t0 = Clock::now();
    std::thread writer([&] {
        size_t done = 0;
        while (done < flood.size()) {
            ssize_t n = send(peer, flood.data() + done, flood.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    });
    int acks = 0;
    std::string got;
    while (acks < lines && msSince(t0) < 120000) {
        race.drain(0);
        ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) acks += buf[i] == '\r';
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    const double seconds = msSince(t0) / 1000;
    writer.join();
    const double perSecond = acks / seconds;
    const double linkLines = 1000.0 / static_cast<double>(flood.size() / lines);
    std::printf(
        "race direction: %d sheet lines decoded, shown, logged, printed and acknowledged "
        "(the log synced before the acknowledgements) in %.2f s: %.0f lines/s, %.0f "
        "times what a 9600-baud link delivers (%.0f lines/s)\n",
        acks, seconds, perSecond, perSecond / linkLines, linkLines);

    // Bytes to the terminal per received line in the window.
    race.drain(300);
    const size_t before = race.out.size();
    const int shown = 20;
    for (int i = 0; i < shown; ++i) {
        std::string line = "IW2ST> message number " + std::to_string(i) + "\r";
        send(peer, line.data(), line.size(), MSG_NOSIGNAL);
        race.drain(20);
    }
    race.drain(300);
    std::printf(
        "terminal bytes per received line in the window: %.0f (a redraw of the "
        "window is about 2000 cells)\n",
        static_cast<double>(race.out.size() - before) / shown);
    close(peer);
    close(listener);

    // Bytes to the terminal per character typed in the line editor.
    int port2 = 0;
    int listener2 = listenLoopback(port2);
    PtyProgram control(CR_BIN_DIR "/crpost", f.sub("partenza", "crpost.cfg", kControlCfg),
                       {"CR_DRIVER=tcp:127.0.0.1:" + std::to_string(port2)});
    int peer2 = accept(listener2, nullptr, nullptr);
    control.waitFor("DIREZIONE");
    throughPage(control, 6);
    control.waitFor("ALT-X");
    control.drain(300);
    control.send("\t");
    control.send(std::string(6, '\r'));  // to the comment field
    control.drain(300);
    const int typed = 40;
    size_t typedBytes = 0;
    for (int i = 0; i < typed; ++i) {
        control.send(std::string(1, static_cast<char>('a' + i % 26)));
        typedBytes += control.drain(30);
    }
    std::printf(
        "terminal bytes per character typed in the line editor: %.1f (a few dozen at "
        "most; a full redraw is thousands)\n",
        static_cast<double>(typedBytes) / typed);
    close(peer2);
    close(listener2);
}

// One sheet line at a time, its CR sent alone once the rest has arrived: the
// time from that CR to the acknowledgement's last byte at the peer.
void acknowledgementLatency() {
    Folder f;
    int port = 0;
    int listener = listenLoopback(port);
    PtyProgram race(
        CR_BIN_DIR "/crbase", f.sub("direzione", "crbase.cfg", kRaceCfg),
        {"CR_DRIVER=tcp:127.0.0.1:" + std::to_string(port), "CR_PRINTER=" + f.path + "/paper"});
    int peer = accept(listener, nullptr, nullptr);
    // The CR goes out at once, not held back for the rest's TCP acknowledgement.
    const int one = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    race.waitFor("NET");
    throughPage(race, 3);
    race.waitFor("STAZIONE SERVER");
    race.drain(300);
    char buf[4096];
    while (recv(peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    std::vector<double> latencies;
    for (int sheet = 1; sheet <= 500; ++sheet) {
        const std::string line = "IW1XYZ> @A[ 3[ " + std::to_string(sheet) + "[101[10.25.3[[[[[[[[";
        send(peer, line.data(), line.size(), MSG_NOSIGNAL);
        race.drain(2);
        const std::string ack = "N.  " + std::to_string(sheet) + "\r";
        std::string got;
        const auto start = Clock::now();
        send(peer, "\r", 1, MSG_NOSIGNAL);
        while (got.find(ack) == std::string::npos && msSince(start) < 10000) {
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 1) == 1) {
                ssize_t n = recv(peer, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            } else {
                race.drain(0);
            }
        }
        if (got.find(ack) == std::string::npos) {
            std::printf("acknowledgement of sheet %d missing\n", sheet);
            break;
        }
        latencies.push_back(msSince(start));
    }
    if (!latencies.empty()) {
        std::printf(
            "latency from a sheet line's CR to its acknowledgement leaving race "
            "direction, the log synced first, %zu sheets: median %.2f ms, p99 %.2f ms "
            "(a 9600-baud link takes about 40 ms to carry the line; before lines ended "
            "at connection boundaries, on the same machine: median 0.24-0.32 ms, p99 "
            "0.96-1.24 ms over three runs)\n",
            latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99));
    }
    close(peer);
    close(listener);
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    throughputAndTerminalBytes();
    acknowledgementLatency();
    idleAndLatency();
    return 0;
}
