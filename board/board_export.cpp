// Writing the board's files into a folder.
#include "board/board_export.h"

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <stdio.h>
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
#include <unordered_map>
#include <vector>

#include "board/board_csv.h"
#include "board/board_page.h"
#include "board/journal_parts.h"
#include "board/journal_read.h"
#include "board/journal_results.h"
#include "board/stage_time.h"
#include "console/cp437.h"

namespace {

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

// The new file and the one in place swapped in one step, then the old one
// removed: readers find one or the other whole, as with a rename over it,
// without the rename making the file system write the new file out first
// (ext4 does that for a rename over an existing file, which made replacing
// the files take longer than building them). A plain rename where there is
// no file yet or the swap is not to be had.
int renameOver(const char* from, const char* to) {
#ifdef RENAME_EXCHANGE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
        unlink(from);
        return 0;
    }
#endif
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

void keepExportMemory() {
#ifdef __GLIBC__
    // Pages and lists of megabytes from the heap rather than mappings of
    // their own, and the heap kept at its size: the next export reuses the
    // memory instead of asking the system for it again page by page, which
    // cost a fifth of an export. Each thread's heap is opened 32 MiB at a
    // time, not a page at a time: every opening locks the process's memory
    // map, and the export's threads queued on it.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 32 * 1024 * 1024);
#endif
}

unsigned exportThreads() {
    return readingParts();
}

bool exportBoard(const std::string& path, const std::string& dir, int64_t now, int32_t limitMinutes,
                 std::string& problem, unsigned threads, int64_t leastPerPart) {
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
    // Every sheet read in parts side by side (journal_parts.h), sorted into
    // its stage; then each stage's lists, page and CSV built side by side,
    // and the standings and the front page from those same lists, so that
    // every file shows one reading. Stage files are renamed into place
    // first and the front page last, so that its links lead to files
    // already there.
    JournalView view = readJournalThen(path, [&](sqlite3* db, const JournalView& v) {
        JournalView shown = v;  // read so far, and readable
        shown.readable = true;
        std::unordered_map<Text, size_t> stageIndex;
        for (size_t i = 0; i < v.stages.size(); ++i) stageIndex.emplace(v.stages[i], i);
        // parts[k][s]: the sheets of stage s in part k, in order of arrival.
        std::vector<std::vector<std::vector<JournalSheet>>> parts(threads);
        size_t read =
            readInParts(path, db, threads, leastPerPart, [&](sqlite3* on, size_t k, SheetIds ids) {
                std::vector<JournalSheet> sheets;
                parts[k].assign(v.stages.size(), {});
                if (!readSheetsBetween(on, ids, sheets)) return false;
                for (JournalSheet& sheet : sheets) {
                    auto at = stageIndex.find(sheet.stage);
                    if (at == stageIndex.end()) continue;
                    parts[k][at->second].push_back(std::move(sheet));
                }
                return true;
            });
        if (read == 0) return false;
        // Each stage's lists, then its page, its CSV and the standings' files
        // as tasks of their own, the standings first.
        std::vector<StageBoard> boards(v.stages.size());
        std::vector<StageClassification> classified(v.stages.size());
        JournalResults r;
        r.stages.resize(v.stages.size());
        runSideBySide(v.stages.size(), threads, [&](size_t i) {
            std::vector<JournalSheet> sheets;
            for (size_t k = 0; k < read; ++k) {
                std::vector<JournalSheet>& some = parts[k][i];
                if (sheets.empty()) {
                    sheets = std::move(some);
                } else {
                    sheets.insert(sheets.end(), std::make_move_iterator(some.begin()),
                                  std::make_move_iterator(some.end()));
                }
                std::vector<JournalSheet>().swap(some);
            }
            boards[i] = buildStageBoard(v.stages[i], sheets, now, limitMinutes);
            std::vector<JournalSheet>().swap(sheets);
            classified[i] = classifyStage(boards[i]);
            r.stages[i] = summarizeStage(boards[i], classified[i], kLeadersShown, kOnStageShown);
        });
        runSideBySide(1 + 2 * v.stages.size(), threads, [&](size_t task) {
            if (task == 0) {
                r.standings = buildStandings(classified);
                put("totale.html",
                    standingsPage(shown, r.standings, now, limitMinutes, PageLinks::files));
                put("classifica.json", standingsJson(r.standings, now));
                put("totale.csv", standingsCsv(r.standings));
                return;
            }
            size_t i = (task - 1) / 2;
            if (task % 2 == 1) {
                put(stageFileName(v.stages[i]), stagePage(shown, boards[i], classified[i], now,
                                                          limitMinutes, PageLinks::files));
            } else {
                put(csvName(v.stages[i]), stageCsv(boards[i], classified[i]));
            }
        });
        put("index.html", frontPage(shown, r, now, limitMinutes, PageLinks::files));
        // Hundreds of thousands of texts given back side by side too.
        runSideBySide(v.stages.size(), threads, [&](size_t i) {
            boards[i] = StageBoard{};
            classified[i] = StageClassification{};
        });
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
    keepExportMemory();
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
