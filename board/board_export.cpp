// Writing the board's files into a folder.
#include "board/board_export.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#ifdef _WIN32
#include <winsock_base.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "board/board_csv.h"
#include "board/board_page.h"
#include "board/journal_read.h"
#include "board/journal_results.h"
#include "board/stage_time.h"
#include "console/cp437.h"

namespace {

// Enough threads to build the stages' files side by side on an ordinary
// machine, few enough to leave the rest of it alone.
constexpr unsigned kExportThreads = 8;

#ifdef _WIN32
// The bytes as they are (the CSV's own CR LF), and no descriptor inheritance to stop.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY;

// A rename over the file in place, which std::rename on Windows refuses.
int renameOver(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

// Set by Ctrl-C, Ctrl-Break or the console window closed: the end of the export face.
HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
    if (stopEvent == nullptr) return FALSE;
    SetEvent(stopEvent);
    return TRUE;
}
#else
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;

int renameOver(const char* from, const char* to) {
    return rename(from, to);
}
#endif

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonText(const Text& received) {
    return jsonString(cp437Display(received, true));
}

std::string csvName(const Text& stage) {
    std::string html = stageFileName(stage);
    return html.substr(0, html.size() - 4) + "csv";
}

}  // namespace

std::string standingsJson(const Standings& s, int64_t now) {
    std::string out = "{\"aggiornato\":" + jsonString(dateTimeText(now)) + ",\"prove\":[";
    for (size_t i = 0; i < s.stages.size(); ++i) out += (i ? "," : "") + jsonText(s.stages[i]);
    out += "],\"classificate\":[";
    for (size_t i = 0; i < s.classified.size(); ++i) {
        const StandingCar& e = s.classified[i];
        out += std::string(i ? "," : "") + "{\"posizione\":" + std::to_string(e.position) +
               ",\"auto\":" + jsonText(e.car) + ",\"totale\":" + jsonString(durationText(e.total)) +
               ",\"secondi\":" + secondsText(e.total) +
               ",\"distacco\":" + secondsText(e.gapLeader) + "}";
    }
    out += "],\"incomplete\":[";
    for (size_t i = 0; i < s.incomplete.size(); ++i) {
        const IncompleteCar& e = s.incomplete[i];
        out += std::string(i ? "," : "") + "{\"auto\":" + jsonText(e.car) +
               ",\"parziale\":" + jsonString(durationText(e.total)) +
               ",\"secondi\":" + secondsText(e.total) + ",\"mancano\":[";
        for (size_t k = 0; k < e.lacking.size(); ++k) {
            out += (k ? "," : "") + jsonText(e.lacking[k]);
        }
        out += "]}";
    }
    return out + "]}\n";
}

bool replaceFile(const std::string& dir, const std::string& name, const std::string& content) {
    std::string final = dir + "/" + name;
    std::string beside = dir + "/." + name + ".nuovo";
    int fd = open(beside.c_str(), kCreateFlags, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool written = done == content.size();
    if (close(fd) != 0) written = false;
    if (!written || renameOver(beside.c_str(), final.c_str()) != 0) {
        unlink(beside.c_str());
        return false;
    }
    return true;
}

unsigned exportThreads() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min(cores, kExportThreads);
}

bool exportBoard(const std::string& path, const std::string& dir, int64_t now, int32_t limitMinutes,
                 std::string& problem, unsigned threads) {
    if (threads == 0) threads = exportThreads();
    std::mutex lock;  // guards ok and problem
    bool ok = true;
    auto fail = [&](const std::string& why) {
        std::lock_guard<std::mutex> hold(lock);
        if (ok) problem = why;
        ok = false;
    };
    auto put = [&](const std::string& name, const std::string& content) {
        if (!replaceFile(dir, name, content)) {
            fail("non si puo' scrivere " + dir + "/" + name + ": " + std::strerror(errno));
        }
    };
    // The results on this reading's connection; each stage's sheets, page and
    // CSV on whichever connection takes the stage next. Every helper thread
    // reads on a connection of its own, in a read transaction begun while
    // this one is open, so the files are consistent enough: each stage's
    // files are one view of that stage, and a sheet recorded between the
    // transactions' beginnings shows on its stage's files before the
    // standings count it, the way the next export would show it anyway.
    // Stage files are renamed into place first and the front page last, so
    // that its links lead to files already there.
    JournalView view = readJournalThen(path, [&](sqlite3* db, const JournalView& v) {
        JournalView shown = v;  // read so far, and readable
        shown.readable = true;
        std::atomic<size_t> next{0};
        std::atomic<bool> readFailed{false};
        auto stages = [&](sqlite3* on) {
            for (size_t i = next++; i < v.stages.size(); i = next++) {
                const Text& stage = v.stages[i];
                std::vector<JournalSheet> sheets;
                if (!readStageSheets(on, stage, sheets)) return false;
                StageBoard b = buildStageBoard(stage, sheets, now, limitMinutes);
                sheets.clear();
                StageClassification c = classifyStage(b);
                put(stageFileName(stage),
                    stagePage(shown, b, c, now, limitMinutes, PageLinks::files));
                put(csvName(stage), stageCsv(b, c));
            }
            return true;
        };
        size_t helpers = std::min<size_t>(threads - 1, v.stages.size());
        std::vector<std::thread> pool;
        std::vector<Text> helperProblems(helpers);
        for (size_t t = 0; t < helpers; ++t) {
            try {
                pool.emplace_back([&, t] {
                    JournalView h = readJournalThen(
                        path, [&](sqlite3* on, const JournalView&) { return stages(on); });
                    if (!h.readable) {
                        helperProblems[t] = h.problem;
                        readFailed = true;
                    }
                });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the ones there take every stage
            }
        }
        JournalResults r;
        bool read =
            readResultsOn(db, v, now, limitMinutes, kLeadersShown, kOnStageShown, r) && stages(db);
        for (std::thread& t : pool) t.join();
        if (!read) return false;
        for (const Text& p : helperProblems) {
            if (!p.empty()) fail(p);
        }
        if (readFailed) return true;  // the files of the stages read are in place
        put("totale.html", standingsPage(shown, r.standings, now, limitMinutes, PageLinks::files));
        put("classifica.json", standingsJson(r.standings, now));
        put("totale.csv", standingsCsv(r.standings));
        put("index.html", frontPage(shown, r, now, limitMinutes, PageLinks::files));
        return true;
    });
    if (!view.readable) {
        // The front page says why.
        put("index.html", frontPage(view, JournalResults{}, now, limitMinutes, PageLinks::files));
        problem = view.problem;
        return false;
    }
    return ok;
}

int runBoardExport(const BoardOptions& options) {
#ifdef _WIN32
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
#endif
    for (;;) {
        std::string problem;
        int64_t now = static_cast<int64_t>(std::time(nullptr));
        bool ok = exportBoard(options.path, options.exportDir, now, options.limitMinutes, problem);
        if (!ok) std::cerr << "crboard: " << problem << std::endl;
        if (options.everySeconds <= 0) return ok ? 0 : 1;
#ifdef _WIN32
        // Until the next export, or a stop.
        if (WaitForSingleObject(stopEvent, static_cast<DWORD>(options.everySeconds) * 1000) ==
            WAIT_OBJECT_0) {
            return 0;
        }
#else
        // Until the next export, or a stop.
        timespec wait{options.everySeconds, 0};
        for (;;) {
            int got = sigtimedwait(&stops, nullptr, &wait);
            if (got > 0) return 0;
            if (got < 0 && errno == EAGAIN) break;
        }
#endif
    }
}
