// The page of crboard --web asked while 1,000 slow clients are connected
// beside it (each sends its request one byte every 1.5 s and connects again
// when the board closes it), against the same request with no other client:
// median and 99th percentile of the whole request, connection to the last
// byte of the answer. The journal is the largest a rally makes: 300 cars, 25
// stages, a start and a finish sheet for each car on each (15,000 sheets). The
// slowest request beside the slow clients must stay under a second.
//
// Then the resident memory of the same crboard --web after 10 and after
// 1,000 requests (stage pages, four at a time, and a front page every 50th,
// the first included): the second within 10% of the first.
//
//   web_bench     (a main of its own; run by make bench)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "link/formats.h"
#include "server/journal.h"
#include "tests/support/child_process.h"

namespace {

constexpr int kStages = 25;
constexpr int kCars = 300;
constexpr int kSlowClients = 1000;
constexpr int kRequests = 200;
constexpr double kLimitSeconds = 1.0;

const char* const kRequest = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// A sheet of one car, as decoded from its delivered line (the other lines
// left empty).
ReceivedSheet sheetOf(SheetKind kind, int stage, int car) {
    Text line = Text(kind == SheetKind::start ? "I1PA" : "I1AR") + std::to_string(stage) + "> @" +
                (kind == SheetKind::start ? "P" : "A") + "[" + numberText(stage) + "[" +
                numberText(static_cast<int16_t>(car)) + "[" + std::to_string(car) + "[" +
                (kind == SheetKind::finish ? std::to_string(10 + car % 50) + ".25.3" : "");
    for (int i = 1; i < kSheetLines; ++i) line += "[[";
    ReceivedSheet sheet;
    decodeSheetLine(line, kind, sheet);
    return sheet;
}

void makeJournal(const std::string& path) {
    journalOpen(path.c_str());
    int64_t t = static_cast<int64_t>(std::time(nullptr)) - 8 * 3600;
    journalBeginPass();
    for (int stage = 1; stage <= kStages; ++stage) {
        for (int car = 1; car <= kCars; ++car) {
            journalSheet(sheetOf(SheetKind::start, stage, car), t++);
            journalSheet(sheetOf(SheetKind::finish, stage, car), t++);
        }
    }
    journalEndPass();
    journalClose();
}

sockaddr_in boardAddress(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// One whole request of target: seconds from the connection to the end of
// the answer, or -1 when no whole answer came.
double timedRequest(int port, const std::string& target = "/") {
    auto began = std::chrono::steady_clock::now();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = boardAddress(port);
    std::string answer;
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
        char buf[65536];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (answer.rfind("HTTP/1.1 200", 0) != 0 || answer.find("</html>") == std::string::npos) {
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

struct Figures {
    double median = 0, p99 = 0, slowest = 0;
    int failed = 0;
};

Figures measure(int port) {
    std::vector<double> times;
    Figures f;
    for (int i = 0; i < kRequests; ++i) {
        double t = timedRequest(port);
        if (t < 0) {
            ++f.failed;
        } else {
            times.push_back(t);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (times.empty()) return f;
    std::sort(times.begin(), times.end());
    f.median = times[times.size() / 2];
    f.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    f.slowest = times.back();
    return f;
}

// The slow clients, on a thread of their own until `over`.
void slowClients(int port, const std::atomic<bool>& over) {
    struct Slow {
        int fd = -1;
        size_t sent = 0;
    };
    auto reconnect = [port](Slow& c) {
        if (c.fd >= 0) close(c.fd);
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        c.sent = 0;
        sockaddr_in a = boardAddress(port);
        connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    };
    std::vector<Slow> clients(kSlowClients);
    for (Slow& c : clients) reconnect(c);
    size_t length = std::strlen(kRequest);
    while (!over) {
        for (Slow& c : clients) {
            pollfd p{c.fd, POLLIN, 0};
            char buf[512];
            bool gone = poll(&p, 1, 0) == 1 && recv(c.fd, buf, sizeof buf, 0) <= 0;
            if (gone || send(c.fd, kRequest + c.sent % length, 1, MSG_NOSIGNAL) < 0) {
                if (gone || (errno != EAGAIN && errno != ENOTCONN)) reconnect(c);
                continue;
            }
            ++c.sent;
        }
        for (int i = 0; i < 15 && !over; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (Slow& c : clients) close(c.fd);
}

// Requests from..to (the first is 1), four at a time: a front page every
// 50th, else a stage's page. False when one got no whole answer.
bool askMany(int port, int from, int to) {
    std::atomic<int> next{from};
    std::atomic<bool> ok{true};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&] {
            for (int i = next++; i <= to; i = next++) {
                std::string target =
                    i % 50 == 1 ? "/" : "/?prova=" + std::to_string(1 + i % kStages);
                if (timedRequest(port, target) < 0) ok = false;
            }
        });
    }
    for (std::thread& t : clients) t.join();
    return ok;
}

long residentKib(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
    }
    std::fclose(f);
    return kib;
}

// crboard --web on a free port: the port, or 0 when it did not start.
int startBoard(ChildProcess& board, const std::string& journal) {
    if (!board.start(CR_BIN_DIR "/crboard", {"--web", "0", "--db", journal})) return 0;
    std::smatch m;
    std::string line = board.readLine(20000);
    if (!std::regex_search(line, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) {
        std::printf("web_bench: crboard --web did not start: %s\n", line.c_str());
        return 0;
    }
    return std::stoi(m[1]);
}

void print(const char* what, const Figures& f) {
    std::printf("%-34s median %7.2f ms   99th %7.2f ms   slowest %7.2f ms   failed %d of %d\n",
                what, f.median * 1000, f.p99 * 1000, f.slowest * 1000, f.failed, kRequests);
}

}  // namespace

int main() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < kSlowClients + 64) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, kSlowClients + 256);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    std::string dir = (std::filesystem::temp_directory_path() / "cr-web-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    std::string journal = dir + "/results.db";
    makeJournal(journal);

    int status = 0;
    {
        ChildProcess board;
        int port = startBoard(board, journal);
        if (port == 0) return 1;
        std::printf("front page of %d cars, %d stages, %d requests each\n", kCars, kStages,
                    kRequests);
        Figures alone = measure(port);
        print("with no other client:", alone);

        std::atomic<bool> over{false};
        std::thread slow(slowClients, port, std::cref(over));
        std::this_thread::sleep_for(std::chrono::seconds(2));  // every slow client connected
        Figures beside = measure(port);
        over = true;
        slow.join();
        print("beside 1,000 slow clients:", beside);
        std::printf("limit: the slowest beside them under %.0f ms, none failed\n",
                    kLimitSeconds * 1000);
        if (beside.slowest >= kLimitSeconds || beside.failed > 0 || alone.failed > 0) {
            std::printf("web_bench: a request waited for the slow clients\n");
            status = 1;
        }
    }
    {
        // A board of its own, that has served nothing yet.
        ChildProcess board;
        int port = startBoard(board, journal);
        if (port == 0) return 1;
        bool answered = askMany(port, 1, 10);
        long after10 = residentKib(board.pid());
        answered = askMany(port, 11, 1000) && answered;
        long after1000 = residentKib(board.pid());
        std::printf(
            "crboard --web resident: %ld KiB after 10 requests, %ld KiB after 1000 "
            "(limit: +10%%, %ld KiB)\n",
            after10, after1000, after10 * 11 / 10);
        if (!answered || after10 < 0 || after1000 > after10 * 11 / 10) {
            std::printf("web_bench: memory grows with requests\n");
            status = 1;
        }
    }
    std::filesystem::remove_all(dir);
    return status;
}
