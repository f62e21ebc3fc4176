// radio_loop: two Direwolf TNCs on one machine, joined by the simulated
// 1200-baud channel, kept up for programs to use: for trying the system on
// the air without radios, and for the benchmarks.
//
//   radio_loop [--keep] [--timing "LINE\nLINE..."]
//
// Once both AGW ports answer it prints one line
//   AGW_A=PORT AGW_B=PORT FOLDER=PATH
// and runs until SIGTERM or SIGINT; then it
// stops the TNCs and the audio relay it started and removes its folder
// (kept with --keep: configurations and logs). --timing replaces the quick
// channel timing (Direwolf configuration lines for channel 0). The audio
// relay is the audio_relay program beside this one. Ends with status 1 when
// the loop cannot be started (the reason on standard error), 0 otherwise.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/radio_loop.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void onStop(int) {
    stopRequested = 1;
}

std::string ownFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

// "\n" in a command-line argument stands for a line end.
std::string lines(const std::string& arg) {
    std::string out;
    for (size_t i = 0; i < arg.size(); ++i) {
        if (arg[i] == '\\' && i + 1 < arg.size() && arg[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(arg[i]);
        }
    }
    return out.empty() || out.back() == '\n' ? out : out + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    RadioLoopOptions options{ownFolder() + "/audio_relay"};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0) {
            options.keepFolder = true;
        } else if (std::strcmp(argv[i], "--timing") == 0 && i + 1 < argc) {
            options.channelConfig = lines(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: radio_loop [--keep] [--timing \"LINE\\nLINE...\"]\n");
            return 2;
        }
    }
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    RadioLoop loop(options);
    std::string error;
    if (!loop.start(error)) {
        std::fprintf(stderr, "radio_loop: %s\n", error.c_str());
        return 1;
    }
    std::printf("AGW_A=%d AGW_B=%d FOLDER=%s\n", loop.agwPort(0), loop.agwPort(1),
                loop.folder().c_str());
    std::fflush(stdout);
    while (!stopRequested) {
        timespec pause{0, 200'000'000};
        nanosleep(&pause, nullptr);
    }
    loop.stop();
    return 0;
}
