// The two-TNC radio loop: configurations, start order, readiness and
// clean-up; see radio_loop.h.
#include "tests/support/radio_loop.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/agw_test_client.h"

namespace {

constexpr int kStartAttempts = 3;
constexpr int kRelayStartMs = 5000;
// Covers both stages of awaitTnc together, the wait for the log line and the wait for the first
// AGW answer.
constexpr int kTncStartMs = 20000;
// Direwolf prints this once its AGW server listens (and not when the port is taken).
constexpr const char* kAgwReady = "Ready to accept AGW client application 0 on port ";

// The monotonic clock keeps deadlines right even if the system time is set while a wait is
// running.
int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The split keeps tv_nsec below one second, as nanosleep requires: 1500 ms becomes 1 s and
// 500,000,000 ns.
void sleepMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&ts, nullptr);
}

// Gives "" for a file that cannot be opened, so the polling loops can look at a log before its
// process has created it.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Walks back one newline per line wanted and returns what follows the last one found: for
// "a\nb\nc" and 2 lines, pos goes 5, 3, 1 and the result is "b\nc". A newline at the very end
// counts as one of them. Text with too few newlines comes back whole.
std::string tail(const std::string& text, size_t lines) {
    size_t pos = text.size();
    while (lines > 0 && pos > 0) {
        size_t nl = text.rfind('\n', pos - 1);
        if (nl == std::string::npos) return text;
        pos = nl;
        --lines;
    }
    return pos < text.size() ? text.substr(pos + 1) : text;
}

// Direwolf takes AGW ports from 1024 to 49151 only (it falls back to 8000
// for others), and the kernel hands out ports from 32768 for outgoing
// connections. Ports are taken at random below that range, each one
// checked free now. Another program may still take one before our TNC binds
// it: the start notices that and tries again.
constexpr int kLowestPort = 16384;
// Draws run from 16384 to 16384 + 16383 = 32767, just below the kernel's outgoing range.
constexpr int kPortsAbove = 16384;

// Tries the bind on all interfaces and gives the port up again at once, so nothing is reserved. A
// socket that cannot be created counts as a port that is not free.
bool portFree(int type, int port) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// `count` different ports, each free for both TCP and UDP now.
bool freePorts(int count, int* out) {
    // Static, so that a retry continues the sequence and draws other ports instead of repeating
    // those that just failed. The process id sets apart test programs started in the same
    // millisecond.
    static unsigned seed =
        static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(nowMs());
    int found = 0;
    for (int tries = 0; tries < 1000 && found < count; ++tries) {
        int port = kLowestPort + static_cast<int>(rand_r(&seed) % kPortsAbove);
        bool taken = false;
        // portFree cannot catch a repeated draw, because the ports already chosen are not held
        // open.
        for (int i = 0; i < found; ++i) taken = taken || out[i] == port;
        if (!taken && portFree(SOCK_STREAM, port) && portFree(SOCK_DGRAM, port)) {
            out[found++] = port;
        }
    }
    return found == count;
}

std::string asoundConfig(const std::string& folder) {
    std::string s =
        "# Transmit \"sound cards\" of the radio loop: every sample played goes\n"
        "# into a FIFO that the audio relay reads; the null PCM discards it.\n";
    // The names crtxA and crtxB must match the output device in direwolfConfig, and the file paths
    // must match the FIFOs made in startOnce.
    for (char name : {'A', 'B'}) {
        s += std::string("pcm.crtx") + name + " {\n    type file\n    slave.pcm \"null\"\n" +
             "    file \"" + folder + "/" + name + ".tx\"\n    format \"raw\"\n}\n";
    }
    return s;
}

// `timing` goes in as it is, with a newline added if it lacks one, so that AGWPORT starts a line
// of its own. KISSPORT 0 turns off the KISS port, which two TNCs on one machine would otherwise
// both want at its default number.
std::string direwolfConfig(char name, int udpPort, int agwPort, const std::string& timing) {
    std::string n(1, name);
    return "# TNC " + n +
           " of the radio loop: audio in from the relay over UDP, out into a FIFO.\n"
           "ADEVICE udp:" +
           std::to_string(udpPort) + " crtx" + n +
           "\n"
           "ARATE 44100\nACHANNELS 1\n"
           "CHANNEL 0\n"
           "MYCALL LOOP" +
           n +
           "\n"
           "MODEM 1200\n" +
           timing + (timing.empty() || timing.back() == '\n' ? "" : "\n") + "AGWPORT " +
           std::to_string(agwPort) + "\nKISSPORT 0\n";
}

}  // namespace

RadioLoop::RadioLoop(RadioLoopOptions options) : options_(std::move(options)) {
    tncs_[0].name = 'A';
    tncs_[1].name = 'B';
}

RadioLoop::~RadioLoop() {
    stop();
}

std::string RadioLoop::findDirewolf() {
    return findProgram("direwolf");
}

// Programs are looked up before the attempts, since trying again cannot make up for a missing one.
// After the last failed attempt the folder stays until stop(). `error` may still hold an earlier
// attempt's failure when a later one succeeds, so only the return value tells the outcome.
bool RadioLoop::start(std::string& error) {
    stop();
    direwolf_ =
        options_.direwolfProgram.empty() ? findDirewolf() : findProgram(options_.direwolfProgram);
    if (direwolf_.empty()) {
        error = "direwolf is not installed (apt-get install -y direwolf)";
        return false;
    }
    if (findProgram(options_.relayProgram).empty()) {
        error = "no audio relay at " + options_.relayProgram;
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/crradio.XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        error = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        std::string why;
        if (startOnce(why)) return true;
        // The logs are gathered now because the next attempt deletes them.
        error = "radio loop start " + std::to_string(attempt) + " failed: " + why + "\n" + logs();
        stopProcesses();
    }
    return false;
}

bool RadioLoop::startOnce(std::string& error) {
    int ports[2 * kTncs];
    if (!freePorts(2 * kTncs, ports)) {
        error = "no free ports";
        return false;
    }
    // Ports are dealt out in pairs: ports[0] and ports[1] are A's UDP and AGW ports, ports[2] and
    // ports[3] are B's.
    for (int i = 0; i < kTncs; ++i) {
        tncs_[i].udpPort = ports[2 * i];
        tncs_[i].agwPort = ports[2 * i + 1];
    }
    // The FIFOs must exist before a TNC opens its transmit PCM, or ALSA
    // creates plain files of these names.
    for (const Tnc& tnc : tncs_) {
        std::string fifo = folder_ + "/" + tnc.name + ".tx";
        // A FIFO left by a failed attempt would make mkfifo fail with EEXIST.
        unlink(fifo.c_str());
        if (mkfifo(fifo.c_str(), 0600) != 0) {
            error = "mkfifo " + fifo + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!writeFile(folder_ + "/asound.conf", asoundConfig(folder_))) {
        error = "cannot write the ALSA configuration";
        return false;
    }
    // What A transmits goes to B's audio input, and back.
    std::string relayLog = folder_ + "/relay.log";
    // Otherwise the "started" line of an earlier attempt would pass for this relay's.
    unlink(relayLog.c_str());
    std::vector<std::string> relayArgs = {findProgram(options_.relayProgram), "--link",
                                          folder_ + "/A.tx:" + std::to_string(tncs_[1].udpPort),
                                          "--link",
                                          folder_ + "/B.tx:" + std::to_string(tncs_[0].udpPort)};
    if (!relay_.start(relayArgs, folder_, relayLog, {}, error)) return false;
    int64_t deadline = nowMs() + kRelayStartMs;
    while (readFile(relayLog).find("audio_relay: started") == std::string::npos) {
        if (!relay_.running() || nowMs() > deadline) {
            error = "the audio relay did not start";
            return false;
        }
        sleepMs(20);
    }
    for (Tnc& tnc : tncs_) {
        std::string conf =
            direwolfConfig(tnc.name, tnc.udpPort, tnc.agwPort, options_.channelConfig);
        if (!writeFile(folder_ + "/" + tnc.name + ".conf", conf)) {
            error = "cannot write a TNC configuration";
            return false;
        }
        unlink((folder_ + "/" + tnc.name + ".log").c_str());
    }
    // Both come up side by side: each takes about a second to answer.
    for (Tnc& tnc : tncs_) {
        if (!launchTnc(tnc, error)) return false;
    }
    for (Tnc& tnc : tncs_) {
        if (!awaitTnc(tnc, error)) return false;
    }
    return true;
}

bool RadioLoop::launchTnc(Tnc& tnc, std::string& error) {
    std::string log = folder_ + "/" + tnc.name + ".log";
    // A restart keeps the old log, ready line included; awaitTnc therefore looks only past this
    // offset. On a first start the log has just been deleted and the offset is 0.
    tnc.logStart = readFile(log).size();
    std::vector<std::string> args = {direwolf_, "-c", folder_ + "/" + tnc.name + ".conf", "-t",
                                     "0"};
    // Setting this variable replaces ALSA's default configuration, so the system file has to be
    // listed as well, ahead of the loop's own.
    std::vector<std::string> env = {"ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + folder_ +
                                    "/asound.conf"};
    return tnc.process.start(args, folder_, log, env, error);
}

bool RadioLoop::awaitTnc(Tnc& tnc, std::string& error) {
    std::string log = folder_ + "/" + tnc.name + ".log";
    // Every port here has five digits, so this text cannot match the beginning of a longer number.
    std::string ready = kAgwReady + std::to_string(tnc.agwPort);
    std::string name(1, tnc.name);
    int64_t deadline = nowMs() + kTncStartMs;
    for (;;) {
        std::string text = readFile(log);
        text = text.size() > tnc.logStart ? text.substr(tnc.logStart) : "";
        if (text.find(ready) != std::string::npos) break;
        // Giving up at once lets start() go on to fresh ports without sitting out the 20 seconds.
        if (text.find("already in use") != std::string::npos ||
            text.find("Couldn't bind") != std::string::npos ||
            text.find("Invalid port number") != std::string::npos) {
            error = "TNC " + name + ": a port was taken";
            return false;
        }
        if (!tnc.process.running() || nowMs() > deadline) {
            error = "TNC " + name + " did not come up";
            return false;
        }
        sleepMs(20);
    }
    // The first answer can take a second: a TNC looks at a new client slot
    // only once a second.
    while (nowMs() < deadline) {
        AgwTestClient probe;
        if (probe.connectTo("127.0.0.1", tnc.agwPort, 1000) && probe.askVersion(3000)) {
            return true;
        }
        if (!tnc.process.running()) break;
    }
    error = "TNC " + name + " does not answer on AGW port " + std::to_string(tnc.agwPort);
    return false;
}

// Index 0 is A, 1 is B. The relay, the other TNC and all files stay as they are, which is what
// restartTnc builds on.
void RadioLoop::stopTnc(int tnc) {
    tncs_[tnc].process.stop();
}

// Reuses the ports and the configuration file from start(), and makes a single attempt: if another
// program has taken a port meanwhile, this fails.
bool RadioLoop::restartTnc(int tnc, std::string& error) {
    tncs_[tnc].process.stop();
    if (folder_.empty() || !relay_.running()) {
        error = "the radio loop is not running";
        return false;
    }
    if (!launchTnc(tncs_[tnc], error) || !awaitTnc(tncs_[tnc], error)) {
        error += "\n" + logs();
        return false;
    }
    return true;
}

// Leaves the folder and folder_ alone, so that start() can make its next attempt in the same
// place.
void RadioLoop::stopProcesses() {
    for (int i = kTncs - 1; i >= 0; --i) tncs_[i].process.stop();
    relay_.stop();
}

// Can be called repeatedly, and before any start: with folder_ empty nothing is removed. The error
// code overload keeps a failed removal from throwing out of the destructor. With keepFolder the
// files remain, but their path is forgotten here.
void RadioLoop::stop() {
    stopProcesses();
    if (!folder_.empty() && !options_.keepFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    folder_.clear();
}

// Has to be called before stop(), which clears the folder path these names are built from. A log
// that does not exist yet shows as a heading with nothing below it.
std::string RadioLoop::logs() const {
    std::string out;
    for (const char* name : {"relay", "A", "B"}) {
        std::string path = folder_ + "/" + name + ".log";
        out += "----- " + path + " (last lines)\n" + tail(readFile(path), 40);
    }
    return out;
}
