// Writing the board's files into a folder.
#include "board/board_export.h"

#include <fcntl.h>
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
#include <string_view>
#include <system_error>
#include <vector>

#include "board/board_csv.h"
#include "board/board_page.h"
#include "board/journal_read.h"
#include "board/office_read.h"
#include "board/stage_time.h"
#include "board/stop_signals.h"
#include "console/cp437.h"

namespace {

// The few file calls Windows spells differently. Each file's data is on disk
// before it is renamed into place: on Windows each file is committed as it
// is written; here the files of an export are synced together, once, when
// every one is written.
#ifdef _WIN32
constexpr int kOpenFlags = O_BINARY;  // the bytes as they are (the CSV's own CR LF)

bool syncEach(int fd) {
    return _commit(fd) == 0;
}

bool syncAll(const std::string&) {
    return true;
}
#else
constexpr int kOpenFlags = O_CLOEXEC;

bool syncEach(int) {
    return true;
}

bool syncAll(const std::string& dir) {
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

// Reads the file a piece at a time into `piece` until it returns false;
// false when the file cannot be opened or read.
template <typename Piece>
bool readPieces(const std::string& path, Piece piece) {
    int fd = open(path.c_str(), O_RDONLY | kOpenFlags);
    if (fd < 0) return false;
    char buf[65536];
    ssize_t n;
    do {
        n = read(fd, buf, sizeof buf);
    } while (n > 0 && piece(std::string_view(buf, static_cast<size_t>(n))));
    close(fd);
    return n >= 0;
}

// The whole of a file, or false.
bool readWhole(const std::string& path, std::string& content) {
    content.clear();
    return readPieces(path, [&content](std::string_view piece) {
        content.append(piece);
        return true;
    });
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
    int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, 0644);
    if (fd < 0) return false;
    bool written = writeAll(fd, content) && syncEach(fd);
    if (close(fd) != 0) written = false;
    if (!written) {
        int was = errno;
        unlink(beside.c_str());
        errno = was;
    }
    return written;
}

// Whether the file holds exactly `content` already: compared a piece at a
// time as it is read, up to the first byte that differs.
bool holds(const std::string& path, const std::string& content) {
    size_t got = 0;
    bool same = true;
    auto compare = [&](std::string_view piece) {
        same =
            got + piece.size() <= content.size() && content.compare(got, piece.size(), piece) == 0;
        got += piece.size();
        return same;
    };
    return readPieces(path, compare) && same && got == content.size();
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
        if (problem.empty() && !names.empty() && !syncAll(dir)) fail(names.front());
        for (const std::string& name : names) {
            std::string beside = besideName(dir, name);
            if (problem.empty() && renameOver(beside, dir + "/" + name)) continue;
            if (problem.empty()) fail(name);
            unlink(beside.c_str());
        }
        return problem.empty();
    }
};

// Each item of a list as `item` writes it, comma-separated, in brackets.
template <typename T, typename F>
std::string jsonList(const std::vector<T>& items, F item) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + item(items[i]);
    return out + "]";
}

// The not-official mark and the latest issue.
std::string jsonIssue(const OfficeIssue& latest) {
    std::string out =
        "\"ufficiale\":false,\"avviso\":" + jsonString(kNotOfficial) + ",\"ultima_pubblicata\":";
    if (latest.number <= 0) return out + "null";
    return out + "{\"numero\":" + std::to_string(latest.number) +
           ",\"intestazione\":" + jsonString(latest.stamp) +
           ",\"emessa\":" + jsonString(latest.issuedAt) + "}";
}

// A classified car of the standings, with its class and crew.
std::string jsonClassified(const StandingCar& e, const Entries& entries, Precision p) {
    const OfficeEntry* entry = entries.of(e.car);
    std::string out =
        "{\"posizione\":" + std::to_string(e.position) + ",\"auto\":" + jsonText(e.car) +
        ",\"totale\":" + jsonString(durationText(e.total, p)) +
        ",\"secondi\":" + secondsText(e.total) + ",\"distacco\":" + secondsText(e.gapLeader) +
        ",\"penalita\":" + secondsText(e.penalty);
    if (entry) {
        out += ",\"classe\":" + jsonString(entry->carClass) +
               ",\"posizione_classe\":" + std::to_string(e.classPosition) +
               ",\"distacco_classe\":" + secondsText(e.classGap) +
               ",\"pilota\":" + jsonString(entry->driver) +
               ",\"navigatore\":" + jsonString(entry->codriver);
    }
    return out + "}";
}

std::string jsonIncomplete(const IncompleteCar& e, Precision p) {
    return "{\"auto\":" + jsonText(e.car) +
           ",\"parziale\":" + jsonString(durationText(e.total, p)) +
           ",\"secondi\":" + secondsText(e.total) +
           ",\"mancano\":" + jsonList(e.lacking, jsonStage) + "}";
}

// A stage's marks: clear, cancelled, and every car late on it.
std::string jsonStageMarks(const StageSummary& s) {
    auto late = [](const OnStageCar& o) {
        return "{\"auto\":" + jsonText(o.start.car) + ",\"minuti\":" + std::to_string(o.minutes) +
               "}";
    };
    return "{\"prova\":" + jsonStage(s.stage) + ",\"libera\":" + (s.clear ? "true" : "false") +
           ",\"annullata\":" + (s.cancelled ? "true" : "false") +
           ",\"in_ritardo\":" + jsonList(s.late, late) + "}";
}

}  // namespace

bool renameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return rename(from.c_str(), to.c_str()) == 0;
#endif
}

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

namespace {

void byNumber(std::vector<PublishedIssue>& issues) {
    std::sort(issues.begin(), issues.end(),
              [](const PublishedIssue& a, const PublishedIssue& b) { return a.number < b.number; });
}

// The published issues' PDFs in `folder` (files classifica-N.pdf), by
// number, each with its stamp and time of issue where office.issues has it.
std::vector<PublishedIssue> publishedPdfs(const std::string& folder, const Office& office) {
    std::vector<PublishedIssue> found;
    std::error_code e;
    for (const auto& f : std::filesystem::directory_iterator(folder, e)) {
        std::string name = f.path().filename().string();
        const std::string_view head = "classifica-", tail = ".pdf";
        std::string_view digits = name;
        if (!digits.starts_with(head) || !digits.ends_with(tail)) continue;
        digits = digits.substr(head.size(), digits.size() - head.size() - tail.size());
        int64_t n = 0;
        auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (error != std::errc{} || at != digits.data() + digits.size() || n <= 0) continue;
        PublishedIssue p{n, name, "", ""};
        for (const OfficeIssue& i : office.issues) {
            if (i.number == n) p = {n, name, i.stamp, i.issuedAt};
        }
        found.push_back(std::move(p));
    }
    byNumber(found);
    return found;
}

// Every issue published, into the export: its PDF beside the journal, or for
// an issue whose PDF was written elsewhere, as office.db keeps it. An issue
// whose PDF is nowhere is left out; a file beside that cannot be read is a
// problem.
std::vector<PublishedIssue> carryPublished(Writer& w, const std::string& journal,
                                           const Office& office) {
    std::string folder = std::filesystem::path(journal).parent_path().string();
    if (folder.empty()) folder = ".";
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
        if (beside != published.end() || !readOfficePdf(officeBeside(journal), i.number, pdf)) {
            continue;
        }
        PublishedIssue p{i.number, "classifica-" + std::to_string(i.number) + ".pdf", i.stamp,
                         i.issuedAt};
        w.put(p.file, pdf);
        published.push_back(std::move(p));
    }
    byNumber(published);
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

int runBoardExport(const BoardOptions& options) {
    StopSignals stops;
    JournalStamp exported;
    bool any = false;
    do {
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
    } while (!stops.wait(options.everySeconds));
    return 0;
}
