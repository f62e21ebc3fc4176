// audio_relay: the simulated radio channel between soundcard TNCs on one
// machine, with no sound hardware.
//
// Each TNC transmits into an ALSA "file" PCM (slave "null") whose file is a
// FIFO. The relay reads each FIFO and plays what it holds out in real time as
// raw signed 16-bit little-endian mono samples in UDP datagrams to the other
// TNC's "udp:PORT" audio input on 127.0.0.1. Between transmissions it sends
// silence, all the time: a receiver's carrier detect only moves while samples
// arrive, and a stream that stopped would leave it stuck "busy".
//
//   audio_relay --link FIFO:PORT [--link FIFO:PORT ...]
//               [--rate 44100] [--chunk-ms 10] [--gain 0.25]
//
// A FIFO is created when missing; a path that exists and is not a FIFO is
// refused. Once every FIFO is open for reading the relay prints
// "audio_relay: started" on standard output; it also logs each burst. It ends
// with status 0 on SIGTERM or SIGINT. Only the loopback address is used.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Direwolf reads each audio datagram into a 2000-byte buffer.
constexpr size_t kMaxDatagram = 2000;
// A burst starts once this many chunks are queued (or the first bytes have
// waited kPrebufferWaitNs), so a short stall of the writer leaves no hole.
constexpr size_t kPrebufferChunks = 3;
constexpr int64_t kPrebufferWaitNs = 50'000'000;
// Falling further behind than this skips ahead instead of catching up.
constexpr int64_t kMaxLagNs = 200'000'000;
// Audio held per link at most (about a minute at 44.1 kHz); more is dropped.
constexpr size_t kMaxPending = 6'000'000;

volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// One direction of the channel: a transmit FIFO and the receiver's UDP port.
struct Link {
    std::string fifo;
    int port = 0;
    int fd = -1;
    std::vector<uint8_t> pending;  // transmit audio not yet played out
    size_t pendingStart = 0;
    bool active = false;  // playing a transmission now
    int64_t firstSeenNs = 0;
    int bursts = 0;
    size_t burstBytes = 0;
    int64_t burstStartNs = 0;
    bool overflowReported = false;
};

size_t pendingSize(const Link& link) {
    return link.pending.size() - link.pendingStart;
}

bool parseLink(const char* arg, Link& out) {
    std::string s(arg);
    size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) return false;
    long port = 0;
    for (size_t i = colon + 1; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        port = port * 10 + (s[i] - '0');
        if (port > 65535) return false;
    }
    if (port == 0) return false;
    out.fifo = s.substr(0, colon);
    out.port = static_cast<int>(port);
    return true;
}

// Opens the FIFO for reading without waiting for a writer; false with a
// message on standard error when it cannot.
bool openFifo(Link& link) {
    struct stat st {};
    if (stat(link.fifo.c_str(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) {
            std::fprintf(stderr, "audio_relay: %s exists and is not a FIFO\n", link.fifo.c_str());
            return false;
        }
    } else if (mkfifo(link.fifo.c_str(), 0600) != 0) {
        std::fprintf(stderr, "audio_relay: cannot create %s: %s\n", link.fifo.c_str(),
                     std::strerror(errno));
        return false;
    }
    link.fd = open(link.fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (link.fd < 0) {
        std::fprintf(stderr, "audio_relay: cannot open %s: %s\n", link.fifo.c_str(),
                     std::strerror(errno));
        return false;
    }
    // A larger pipe lets a whole transmission wait in it (best effort).
    (void)fcntl(link.fd, F_SETPIPE_SZ, 1 << 20);
    return true;
}

// Moves whatever the transmitter has written into the pending buffer. With
// no writer the FIFO reads as end of file; the descriptor stays open for the
// next one.
void pull(Link& link) {
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = read(link.fd, buffer, sizeof buffer);
        if (n <= 0) return;
        if (pendingSize(link) + static_cast<size_t>(n) > kMaxPending) {
            if (!link.overflowReported) {
                std::printf("audio_relay: %s holds too much audio, dropping\n", link.fifo.c_str());
                link.overflowReported = true;
            }
            continue;
        }
        if (link.pendingStart > 0 && link.pendingStart * 2 > link.pending.size()) {
            link.pending.erase(
                link.pending.begin(),
                link.pending.begin() + static_cast<std::ptrdiff_t>(link.pendingStart));
            link.pendingStart = 0;
        }
        link.pending.insert(link.pending.end(), buffer, buffer + n);
    }
}

// One sample scaled by gain, clamped to 16 bits, written back little-endian.
void scaleSample(uint8_t* p, double gain) {
    int16_t v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    long scaled = std::lround(v * gain);
    if (scaled > 32767) scaled = 32767;
    if (scaled < -32768) scaled = -32768;
    uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(scaled));
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

// The next chunk of chunkBytes for this link: transmit audio while a burst
// plays, silence otherwise.
void nextChunk(Link& link, size_t chunkBytes, double gain, int64_t now, uint8_t* out) {
    std::memset(out, 0, chunkBytes);
    size_t have = pendingSize(link) & ~static_cast<size_t>(1);
    if (!link.active && have > 0) {
        if (link.firstSeenNs == 0) link.firstSeenNs = now;
        if (have >= kPrebufferChunks * chunkBytes || now - link.firstSeenNs >= kPrebufferWaitNs) {
            link.active = true;
            link.firstSeenNs = 0;
            link.burstBytes = 0;
            link.burstStartNs = now;
            ++link.bursts;
        }
    }
    if (link.active && have > 0) {
        size_t take = have < chunkBytes ? have : chunkBytes;
        std::memcpy(out, link.pending.data() + link.pendingStart, take);
        for (size_t i = 0; i + 1 < take; i += 2) scaleSample(out + i, gain);
        link.pendingStart += take;
        link.burstBytes += take;
        return;
    }
    if (link.active) {
        link.active = false;
        std::printf("audio_relay: burst %d to udp:%d: %zu samples, %.3f s to %.3f s\n", link.bursts,
                    link.port, link.burstBytes / 2, link.burstStartNs / 1e9, now / 1e9);
        std::fflush(stdout);
    }
}

void usage() {
    std::fprintf(stderr,
                 "usage: audio_relay --link FIFO:PORT [--link FIFO:PORT ...] [--rate HZ] "
                 "[--chunk-ms MS] [--gain G]\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Link> links;
    long rate = 44100;
    long chunkMs = 10;
    double gain = 0.25;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const char* value = argv[++i];
        char* end = nullptr;
        if (arg == "--link") {
            Link link;
            if (!parseLink(value, link)) {
                std::fprintf(stderr, "audio_relay: bad --link %s, want FIFO:PORT\n", value);
                return 2;
            }
            links.push_back(link);
        } else if (arg == "--rate") {
            rate = std::strtol(value, &end, 10);
        } else if (arg == "--chunk-ms") {
            chunkMs = std::strtol(value, &end, 10);
        } else if (arg == "--gain") {
            gain = std::strtod(value, &end);
        } else {
            usage();
            return 2;
        }
        if (end != nullptr && *end != '\0') {
            usage();
            return 2;
        }
    }
    size_t samples = static_cast<size_t>(rate * chunkMs / 1000);
    size_t chunkBytes = samples * 2;
    if (links.empty() || rate < 8000 || rate > 192000 || chunkMs < 1 || samples == 0 ||
        chunkBytes > kMaxDatagram || !(gain >= 0 && gain <= 4)) {
        usage();
        return 2;
    }

    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    for (Link& link : links) {
        if (!openFifo(link)) return 1;
    }
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        std::fprintf(stderr, "audio_relay: socket: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("audio_relay: started, %ld Hz, %ld ms chunks, gain %.2f", rate, chunkMs, gain);
    for (const Link& link : links) std::printf(", %s -> udp:%d", link.fifo.c_str(), link.port);
    std::printf("\n");
    std::fflush(stdout);

    const int64_t periodNs = static_cast<int64_t>(samples) * 1'000'000'000 / rate;
    std::vector<uint8_t> chunk(chunkBytes);
    int64_t next = monotonicNs();
    int resyncs = 0;
    while (!stopRequested) {
        timespec wake{};
        wake.tv_sec = static_cast<time_t>(next / 1'000'000'000);
        wake.tv_nsec = static_cast<long>(next % 1'000'000'000);
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) != 0) continue;
        int64_t now = monotonicNs();
        if (now - next > kMaxLagNs) {
            ++resyncs;
            next = now;
        }
        for (Link& link : links) {
            pull(link);
            nextChunk(link, chunkBytes, gain, now, chunk.data());
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(link.port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // A receiver that is not up yet refuses the datagram: the chunk is lost.
            (void)sendto(sock, chunk.data(), chunkBytes, 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to);
        }
        next += periodNs;
    }
    std::printf("audio_relay: stopping, %d resyncs\n", resyncs);
    for (Link& link : links) close(link.fd);
    close(sock);
    return 0;
}
