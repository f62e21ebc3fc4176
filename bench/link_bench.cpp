// The link's throughput: sheet lines decoded per second, and characters per
// second taken through driverPoll from each backend with a peer that sends as
// fast as it can (a TCP peer, a pseudo-terminal, an AGW TNC streaming 'D'
// frames). A 9600-baud radio link brings about 1,000 characters a second;
// "vs9600baud" says how many such links the figure keeps up with.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>

#include "link/backends.h"
#include "link/formats.h"
#include "link/tests/peers.h"

namespace {

constexpr double kLinkCharactersPerSecond = 960.0;

void BM_DecodeSheetLine(benchmark::State& state) {
    const Text line = "IW1XYZ> @A[ 3[ 12[101[10.25.3[102[10.26.1[103[10.27.9[[[[";
    int64_t lines = 0;
    for (auto _ : state) {
        Text buffer = line;
        ReceivedSheet sheet;
        if (isFinishSheetLine(buffer)) decodeSheetLine(buffer, SheetKind::finish, sheet);
        benchmark::DoNotOptimize(sheet);
        ++lines;
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.counters["vs9600baud"] =
        benchmark::Counter(static_cast<double>(lines) * static_cast<double>(line.size() + 1) /
                               kLinkCharactersPerSecond,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeSheetLine);

// Writes chunk to fd over and over until stop (non-blocking, so that it ends
// even when the reader has gone).
void feed(int fd, const Text& chunk, bool socket, const std::atomic<bool>& stop) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t at = 0;
    while (!stop) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 10) != 1) continue;
        if (p.revents & (POLLERR | POLLHUP)) break;
        ssize_t n = socket ? send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL)
                           : write(fd, chunk.data() + at, chunk.size() - at);
        if (n < 0 && errno != EAGAIN) break;
        if (n > 0) at = (at + static_cast<size_t>(n)) % chunk.size();
    }
}

// Takes characters through driverPoll for the benchmark's time.
void pollCharacters(benchmark::State& state) {
    int64_t characters = 0;
    for (auto _ : state) characters += static_cast<int64_t>(driverPoll().size());
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsRate);
    state.counters["vs9600baud"] = benchmark::Counter(
        static_cast<double>(characters) / kLinkCharactersPerSecond, benchmark::Counter::kIsRate);
}

void BM_PollTcp(benchmark::State& state) {
    TcpListener listener;
    auto backend = makeTcpBackend("127.0.0.1", listener.port());
    useDriver(backend.get());
    if (!driverPresent()) return state.SkipWithError("no connection");
    int peer = listener.accept(2000);
    std::atomic<bool> stop{false};
    std::thread writer([&] { feed(peer, Text(65536, 'x'), true, stop); });
    pollCharacters(state);
    stop = true;
    writer.join();
    close(peer);
    useDriver(nullptr);
}
BENCHMARK(BM_PollTcp)->UseRealTime();

void BM_PollSerial(benchmark::State& state) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    auto backend = makeSerialBackend(ptsname(master), 115200);
    useDriver(backend.get());
    if (!driverPresent()) return state.SkipWithError("no port");
    std::atomic<bool> stop{false};
    std::thread writer([&] { feed(master, Text(4096, 'x'), false, stop); });
    pollCharacters(state);
    stop = true;
    writer.join();
    useDriver(nullptr);
    backend.reset();
    close(master);
}
BENCHMARK(BM_PollSerial)->UseRealTime();

void BM_PollAgw(benchmark::State& state) {
    TcpListener listener;
    std::atomic<bool> stop{false}, named{false};
    std::thread tnc([&] {
        int fd = listener.accept(2000);
        if (fd < 0) return;
        readBytes(fd, kAgwHeaderSize, 2000);  // the version query
        writeAll(fd, encodeAgwFrame(agwFrame('R', "", "", agwUint32(2005) + agwUint32(127))));
        while (!named && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Text stream =
            encodeAgwFrame(agwFrame('C', "NET", "BENCH", "*** CONNECTED To Station NET\r"));
        writeAll(fd, stream);
        Text frames;
        for (int i = 0; i < 64; ++i)
            frames += encodeAgwFrame(agwFrame('D', "NET", "BENCH", Text(1024, 'x')));
        feed(fd, frames, true, stop);
        close(fd);
    });
    auto backend = makeAgwBackend("127.0.0.1", listener.port());
    useDriver(backend.get());
    if (!driverPresent()) {
        stop = true;
        tnc.join();
        return state.SkipWithError("no TNC");
    }
    driverSend(
        "\x1b"
        "i BENCH\r");
    driverPoll();
    named = true;
    pollCharacters(state);
    stop = true;
    tnc.join();
    useDriver(nullptr);
}
BENCHMARK(BM_PollAgw)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
