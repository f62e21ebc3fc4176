// Writing the board's files into a folder.
#include "board/board_export.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <winsock_base.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include "board/board_csv.h"
#include "board/board_page.h"
#include "board/journal_read.h"
#include "board/office_read.h"
#include "board/stage_time.h"
#include "console/cp437.h"

namespace {

#ifdef _WIN32
// The bytes as they are (the CSV's own CR LF), and no descriptor inheritance to stop.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY;
constexpr int kReadFlags = O_BINARY;

// A rename over the file in place, which std::rename on Windows refuses.
int renameOver(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

// Each file's data on disk before it is renamed into place: on Windows
// each file is committed as it is written.
int syncFile(int fd) {
    return _commit(fd);
}

bool syncWritten(const std::string&) {
    return true;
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
constexpr int kReadFlags = O_CLOEXEC;

int renameOver(const char* from, const char* to) {
    return rename(from, to);
}

// Each file's data on disk before it is renamed into place: here the files
// of an export are synced together, once, when every one is written.
int syncFile(int) {
    return 0;
}

bool syncWritten(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = syncfs(fd) == 0;
    close(fd);
    return ok;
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

// A stage in the JSON: a number as that number (" 3" as 3), any other text
// as a string.
std::string jsonStage(const Text& stage) {
    std::optional<int64_t> n = controlNumber(stage);
    return n ? std::to_string(*n) : jsonText(stage);
}

// The whole of a file, or false.
bool readWhole(const std::string& path, std::string& content) {
    int fd = open(path.c_str(), O_RDONLY | kReadFlags);
    if (fd < 0) return false;
    content.clear();
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) content.append(buf, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

std::string csvName(const Text& stage) {
    std::string html = stageFileName(stage);
    return html.substr(0, html.size() - 4) + "csv";
}

// Writes the whole of content to fd; false when it cannot.
bool writeAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The folder, made when it is missing (and its parents).
bool folderFor(const std::string& dir, std::string& problem) {
    std::error_code e;
    std::filesystem::create_directories(dir, e);
    if (e || !std::filesystem::is_directory(dir, e)) {
        problem = "non si puo' creare la cartella " + dir + ": " + e.message();
        return false;
    }
    return true;
}

std::string besideName(const std::string& dir, const std::string& name) {
    return dir + "/." + name + ".nuovo";
}

// Writes content into the hidden file beside dir/name; false (and no file
// left) when it cannot.
bool writeBeside(const std::string& dir, const std::string& name, const std::string& content) {
    std::string beside = besideName(dir, name);
    int fd = open(beside.c_str(), kCreateFlags, 0644);
    if (fd < 0) return false;
    bool written = writeAll(fd, content) && syncFile(fd) == 0;
    if (close(fd) != 0) written = false;
    if (!written) {
        int was = errno;
        unlink(beside.c_str());
        errno = was;
    }
    return written;
}

// Whether the file holds exactly `content` already: read a piece at a
// time and compared as it comes, up to the first byte that differs.
bool holds(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_RDONLY | kReadFlags);
    if (fd < 0) return false;
    char seen[65536];
    size_t got = 0;
    bool same = true;
    ssize_t n;
    while (same && (n = read(fd, seen, sizeof seen)) > 0) {
        auto size = static_cast<size_t>(n);
        same = got + size <= content.size() && content.compare(got, size, seen, size) == 0;
        got += size;
    }
    close(fd);
    return same && got == content.size();
}

// What an export writes: every file beside its place first, then, once they
// are all on disk, each renamed into place in the order written; and the
// first file that could not be. A file that holds what it would get already
// is left as it is.
struct Writer {
    const std::string& dir;
    std::vector<std::string> names;
    std::string problem;

    void put(const std::string& name, const std::string& content) {
        if (!problem.empty() || holds(dir + "/" + name, content)) return;
        if (!writeBeside(dir, name, content)) {
            fail(name);
        } else {
            names.push_back(name);
        }
    }

    void fail(const std::string& name) {
        problem = "non si puo' scrivere " + dir + "/" + name + ": " + std::strerror(errno);
    }

    // Renames what was written into place, or removes it when something failed.
    bool finish() {
        if (problem.empty() && !names.empty() && !syncWritten(dir)) fail(names.front());
        for (const std::string& name : names) {
            std::string beside = besideName(dir, name);
            if (problem.empty() && renameOver(beside.c_str(), (dir + "/" + name).c_str()) == 0) {
                continue;
            }
            if (problem.empty()) fail(name);
            unlink(beside.c_str());
        }
        return problem.empty();
    }
};

}  // namespace

namespace {

std::string jsonNumber(int64_t n) {
    return std::to_string(n);
}

// The not-official mark and the latest issue.
std::string jsonIssue(const OfficeIssue& latest) {
    std::string out =
        "\"ufficiale\":false,\"avviso\":" + jsonString(kNotOfficial) + ",\"ultima_pubblicata\":";
    if (latest.number <= 0) return out + "null";
    return out + "{\"numero\":" + jsonNumber(latest.number) +
           ",\"intestazione\":" + jsonString(latest.stamp) +
           ",\"emessa\":" + jsonString(latest.issuedAt) + "}";
}

// A classified car of the standings, with its class and crew.
std::string jsonClassified(const StandingCar& e, const Entries& entries, Precision p) {
    const OfficeEntry* entry = entries.of(e.car);
    std::string out = "{\"posizione\":" + jsonNumber(e.position) + ",\"auto\":" + jsonText(e.car) +
                      ",\"totale\":" + jsonString(durationText(e.total, p)) +
                      ",\"secondi\":" + secondsText(e.total) +
                      ",\"distacco\":" + secondsText(e.gapLeader) +
                      ",\"penalita\":" + secondsText(e.penalty);
    if (entry) {
        out += ",\"classe\":" + jsonString(entry->carClass) +
               ",\"posizione_classe\":" + jsonNumber(e.classPosition) +
               ",\"distacco_classe\":" + secondsText(e.classGap) +
               ",\"pilota\":" + jsonString(entry->driver) +
               ",\"navigatore\":" + jsonString(entry->codriver);
    }
    return out + "}";
}

std::string jsonIncomplete(const IncompleteCar& e, Precision p) {
    std::string out = "{\"auto\":" + jsonText(e.car) +
                      ",\"parziale\":" + jsonString(durationText(e.total, p)) +
                      ",\"secondi\":" + secondsText(e.total) + ",\"mancano\":[";
    for (size_t k = 0; k < e.lacking.size(); ++k) out += (k ? "," : "") + jsonStage(e.lacking[k]);
    return out + "]}";
}

// A stage's marks: clear, cancelled, and every car late on it.
std::string jsonStageMarks(const StageSummary& s) {
    std::string out = "{\"prova\":" + jsonStage(s.stage) +
                      ",\"libera\":" + (s.clear ? "true" : "false") +
                      ",\"annullata\":" + (s.cancelled ? "true" : "false") + ",\"in_ritardo\":[";
    for (size_t i = 0; i < s.late.size(); ++i) {
        out += std::string(i ? "," : "") + "{\"auto\":" + jsonText(s.late[i].start.car) +
               ",\"minuti\":" + jsonNumber(s.late[i].minutes) + "}";
    }
    return out + "]}";
}

// Each item of a list as `item` writes it, comma-separated, in brackets.
template <typename T, typename F>
std::string jsonList(const std::vector<T>& items, F item) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + item(items[i]);
    return out + "]";
}

}  // namespace

std::string standingsJson(const Standings& s, const std::vector<StageSummary>& stages,
                          const Office& office, int64_t now) {
    Entries entries(office);
    std::string out = "{\"aggiornato\":" + jsonString(dateTimeText(now)) + "," +
                      jsonIssue(office.latest) + ",\"prove\":" + jsonList(s.stages, jsonStage);
    out += ",\"classificate\":" + jsonList(s.classified, [&](const StandingCar& e) {
               return jsonClassified(e, entries, s.precision);
           });
    out += ",\"incomplete\":" + jsonList(s.incomplete, [&](const IncompleteCar& e) {
               return jsonIncomplete(e, s.precision);
           });
    out += ",\"fuori_classifica\":" + jsonList(s.apart, [](const CarApart& e) {
               return "{\"auto\":" + jsonText(e.car) +
                      ",\"stato\":" + jsonString(statusText(e.status)) +
                      ",\"prova\":" + jsonText(e.stage) + ",\"motivo\":" + jsonString(e.reason) +
                      "}";
           });
    out += ",\"non_iscritte\":" + jsonList(s.notEntered, jsonText);
    out += ",\"decisioni\":" + jsonList(s.decided, [&](const Decided& d) {
               return "{\"auto\":" + jsonText(d.car) +
                      ",\"decisione\":" + jsonString(decidedText(d, s.precision)) +
                      ",\"secondi\":" + secondsText(d.hundredths) +
                      ",\"motivo\":" + jsonString(d.reason) + "}";
           });
    out += ",\"stato_prove\":" + jsonList(stages, jsonStageMarks);
    return out + "}\n";
}

std::vector<PublishedIssue> publishedPdfs(const std::string& folder, const Office& office) {
    std::vector<PublishedIssue> found;
    std::error_code e;
    for (const auto& f : std::filesystem::directory_iterator(folder, e)) {
        std::string name = f.path().filename().string();
        const std::string head = "classifica-", tail = ".pdf";
        if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
            continue;
        }
        std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
        int64_t n = 0;
        auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (error != std::errc{} || at != digits.data() + digits.size() || n <= 0) continue;
        PublishedIssue p{n, name, "", ""};
        for (const OfficeIssue& i : office.issues) {
            if (i.number == n) p = {n, name, i.stamp, i.issuedAt};
        }
        found.push_back(std::move(p));
    }
    std::sort(found.begin(), found.end(),
              [](const PublishedIssue& a, const PublishedIssue& b) { return a.number < b.number; });
    return found;
}

std::string officeFolder(const std::string& journal) {
    std::string folder = std::filesystem::path(journal).parent_path().string();
    return folder.empty() ? "." : folder;
}

namespace {

// Every issue published, into the export: its PDF beside the journal, or for
// an issue whose PDF was written elsewhere, as office.db keeps it. An issue
// whose PDF is nowhere is left out; a file beside that cannot be read is a
// problem.
std::vector<PublishedIssue> carryPublished(Writer& w, const std::string& journal,
                                           const Office& office) {
    std::string folder = officeFolder(journal);
    std::vector<PublishedIssue> published = publishedPdfs(folder, office);
    for (const PublishedIssue& p : published) {
        std::string pdf;
        if (!readWhole(folder + "/" + p.file, pdf)) {
            w.problem = "non si puo' leggere " + folder + "/" + p.file;
            return published;
        }
        w.put(p.file, pdf);
    }
    for (const OfficeIssue& i : office.issues) {
        auto beside = std::find_if(published.begin(), published.end(),
                                   [&i](const PublishedIssue& p) { return p.number == i.number; });
        std::string pdf;
        if (beside != published.end() ||
            !readOfficePdf(folder + "/" + kOfficeFile, i.number, pdf)) {
            continue;
        }
        PublishedIssue p{i.number, "classifica-" + std::to_string(i.number) + ".pdf", i.stamp,
                         i.issuedAt};
        w.put(p.file, pdf);
        published.push_back(std::move(p));
    }
    std::sort(published.begin(), published.end(),
              [](const PublishedIssue& a, const PublishedIssue& b) { return a.number < b.number; });
    return published;
}

}  // namespace

bool exportBoard(const std::string& path, const std::string& dir, int64_t now, int32_t limitMinutes,
                 std::string& problem, const Office& office) {
    if (!folderFor(dir, problem)) return false;
    Writer w{dir, {}, {}};
    JournalResults r;
    Entries entries(office);
    auto stageFiles = [&](const JournalView& shown, const StageBoard& b,
                          const StageClassification& c) {
        w.put(stageFileName(b.stage),
              stagePage(shown, b, c, now, limitMinutes, PageLinks::files, office, entries));
        w.put(csvName(b.stage), stageCsv(b, c, entries));
        return true;
    };
    JournalView view = readResults(path, now, limitMinutes, office, r, stageFiles);
    if (!view.readable) {
        // The front page says why.
        w.put("index.html", frontPage(view, JournalResults{}, now, limitMinutes, PageLinks::files));
        w.finish();
        problem = view.problem;
        return false;
    }
    w.put("totale.html",
          standingsPage(view, r.standings, now, limitMinutes, PageLinks::files, office));
    w.put("classifica.json", standingsJson(r.standings, r.stages, office, now));
    w.put("totale.csv", standingsCsv(r.standings, office));
    std::vector<PublishedIssue> published = carryPublished(w, path, office);
    w.put("index.html", frontPage(view, r, now, limitMinutes, PageLinks::files, office, published));
    bool ok = w.finish();
    problem = w.problem;
    return ok;
}

namespace {

// Until the next export is due (true), or a stop (false).
#ifdef _WIN32
bool waitForNext(int32_t seconds) {
    return WaitForSingleObject(stopEvent, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0;
}
#else
bool waitForNext(const sigset_t& stops, int32_t seconds) {
    timespec wait{seconds, 0};
    for (;;) {
        int got = sigtimedwait(&stops, nullptr, &wait);
        if (got > 0) return false;
        if (got < 0 && errno == EAGAIN) return true;
    }
}
#endif

}  // namespace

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
    JournalStamp exported;
    bool any = false;
    for (;;) {
        // Nothing changed, nothing to write: an idle board costs nothing.
        JournalStamp seen = journalStamp(options.path);
        if (!any || !(seen == exported)) {
            std::string problem;
            int64_t now = static_cast<int64_t>(std::time(nullptr));
            bool ok = exportBoard(options.path, options.exportDir, now, options.limitMinutes,
                                  problem, readOffice(officeBeside(options.path)));
            if (!ok) std::cerr << "crboard: " << problem << std::endl;
            if (options.everySeconds <= 0) return ok ? 0 : 1;
            any = ok;
            exported = seen;
        }
#ifdef _WIN32
        if (!waitForNext(options.everySeconds)) return 0;
#else
        if (!waitForNext(stops, options.everySeconds)) return 0;
#endif
    }
}
