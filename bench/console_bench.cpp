// The console's costs: characters a second through writeText into the model,
// and the bytes the renderer sends to an xterm-256color terminal for one typed
// character and for a scrolled message window (compared with a full redraw).
// Targets: tens of millions of characters a second; a typed character a few
// dozen bytes at most.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "console/renderer.h"
#include "console/screen.h"

namespace {

void BM_WriteText(benchmark::State& state) {
    resetScreen();
    setPrintArea(15, 25);
    Text line;
    for (int i = 0; i < 200; ++i) line.push_back(static_cast<char>('A' + i % 26));
    line += "\r";
    for (auto _ : state) {
        writeText(line);
        benchmark::DoNotOptimize(screen.cells[24][0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_WriteText);

// The renderer writing into a pipe that is read after every render.
struct PipeTerminal {
    int fds[2] = {-1, -1};
    FILE* out = nullptr;
    FILE* in = nullptr;
    PipeTerminal() {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        if (pipe(fds) != 0) return;
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        out = fdopen(fds[1], "w");
        in = std::fopen("/dev/null", "r");
        startRenderer(out, in, "xterm-256color", true);
        resizeRenderer(25, 80);
        drain();
    }
    ~PipeTerminal() {
        stopRenderer();
        std::fclose(out);
        std::fclose(in);
        close(fds[0]);
    }
    size_t drain() {
        std::fflush(out);
        size_t total = 0;
        char buf[65536];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
        return total;
    }
};

void BM_RenderTypedCharacter(benchmark::State& state) {
    resetScreen();
    PipeTerminal t;
    size_t bytes = 0;
    int i = 0;
    for (auto _ : state) {
        // The editor's redraw of one typed character: the character, the
        // highlighted cursor cell after it.
        int column = 10 + i % 60;
        moveCursor(5, column);
        setColours(14, 0);
        writeText(Text(1, static_cast<char>('a' + i % 26)));
        setColours(0, 15);
        writeText(" ");
        ++i;
        renderScreen();
        bytes += t.drain();
    }
    state.counters["bytes_per_char"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RenderTypedCharacter);

void BM_RenderScrolledWindow(benchmark::State& state) {
    resetScreen();
    PipeTerminal t;
    setPrintArea(15, 25);
    for (int r = 0; r < 11; ++r) {
        Text line;
        for (int c = 0; c < 79; ++c) line.push_back(static_cast<char>('a' + (r * 7 + c * 3) % 26));
        writeLine(line);
    }
    renderScreen();
    t.drain();
    size_t bytes = 0;
    int i = 0;
    for (auto _ : state) {
        writeLine("K1 IW0ABC>  RICEVUTO FOGLIO N. " + std::to_string(++i));
        renderScreen();
        bytes += t.drain();
    }
    // A full redraw of the same screen, for comparison.
    resizeRenderer(25, 80);
    size_t full = t.drain();
    state.counters["bytes_per_scroll"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
    state.counters["bytes_full_redraw"] = benchmark::Counter(static_cast<double>(full));
}
BENCHMARK(BM_RenderScrolledWindow);

}  // namespace

BENCHMARK_MAIN();
