// Reading the sheet blocks of "LOG" back into sheets, and the log file itself.
#include "server/log_blocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "console/clock.h"
#include "link/formats.h"
#include "server/reception.h"
#include "server/sheet_texts.h"

namespace {

const Text kHeadingStart = "MESSAGGIO DA ";
const Text kStartStage = "PARTENZA PROVA n. ";
const Text kFinishStage = "ARRIVO PROVA n. ";
const Text kNoteStart = "\rNOTE:";
const Text kMessageStart = "\rMSG:";
// "    " + "mm-dd-yyyy" + "  " + "hh:mm:ss"
constexpr size_t kMomentSize = 4 + 10 + 2 + 8;
constexpr size_t kBlockTexts = 4 + kSheetLines;
// A run whose whole length is not followed by its lines is tried this many
// times shorter before its first block is taken for raw text.
constexpr size_t kShorterRuns = 16;

bool digitsAt(const Text& t, size_t at, size_t count, int16_t& value) {
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        value = static_cast<int16_t>(value * 10 + (t[i] - '0'));
    }
    return true;
}

bool startsAt(const Text& t, size_t at, const Text& head) {
    return t.compare(at, head.size(), head) == 0;
}

// A text shown in the message window and logged by race direction, within
// the log: [start, end), end just past its last CR.
struct Item {
    size_t start;
    size_t end;
    bool block;
    size_t headingEnd;  // a block's: the CR of its heading
};

// A received line found in the log, and the sheets it gives.
struct SheetLine {
    size_t start;  // first byte
    size_t cr;     // its CR
    std::vector<ReceivedSheet> sheets;
};

class LogReader {
  public:
    explicit LogReader(const Text& log) : log_(log) { findSheetLines(); }

    std::vector<LoggedSheet> read() {
        std::vector<LoggedSheet> taken;
        size_t from = 0;
        for (size_t at = log_.find(kHeadingStart); at != Text::npos;
             at = log_.find(kHeadingStart, from)) {
            from = at + 1;
            // Text before it on a line that answered a block was a received
            // line of its own, which ended there; a heading can follow it only
            // where a write the disk cut short left off.
            const bool afterALine = insideAnsweringLine(at);
            std::vector<Item> run = runAt(at);
            if (run.empty()) continue;
            std::vector<Answer> answers;
            if (answered(run, run.size(), afterALine, answers)) {
                take(run, run.size(), answers, taken);
                from = run.back().end;
                continue;
            }
            for (size_t k : shorterLengths(run, answers.size())) {
                answers.clear();
                if (!answered(run, k, afterALine, answers)) continue;
                take(run, k, answers, taken);
                from = run[k - 1].end;
                break;
            }
        }
        return taken;
    }

  private:
    // The line that answers a block: a line of the log (lineCr) or the line
    // joined across a run (joined), and which of its sheets.
    struct Answer {
        size_t lineCr;
        size_t which;
        ReceivedSheet sheet;
    };

    const Text& log_;
    std::vector<SheetLine> sheetLines_;
    std::set<std::pair<size_t, size_t>> used_;  // (line's CR, which sheet)
    std::set<size_t> answeringLines_;           // CRs of lines that answered

    // The characters reception keeps of a text (codes above 31), and whether
    // a line of them is decoded at all (not longer than its buffer).
    static Text kept(const Text& t, size_t from, size_t to) {
        Text k;
        for (size_t i = from; i < to; ++i) {
            if (static_cast<unsigned char>(t[i]) > 31) k.push_back(t[i]);
        }
        return k;
    }

    static std::vector<ReceivedSheet> sheetsOf(Text line) {
        if (line.size() > kLineBufferLimit) return {};
        return takeSheets(line);
    }

    void findSheetLines() {
        size_t start = 0;
        for (size_t cr = log_.find(kCR); cr != Text::npos; cr = log_.find(kCR, start)) {
            const auto first = log_.begin() + static_cast<std::ptrdiff_t>(start);
            const auto last = log_.begin() + static_cast<std::ptrdiff_t>(cr);
            static const Text pattern = "> @";
            if (std::search(first, last, pattern.begin(), pattern.end()) != last) {
                std::vector<ReceivedSheet> sheets = sheetsOf(kept(log_, start, cr));
                if (!sheets.empty()) sheetLines_.push_back(SheetLine{start, cr, std::move(sheets)});
            }
            start = cr + 1;
        }
    }

    bool insideAnsweringLine(size_t at) const {
        const size_t cr = log_.find(kCR, at);
        return cr != Text::npos && answeringLines_.count(cr) != 0;
    }

    // The text of a log line from `at` to its CR, and where its CR is.
    bool lineAt(size_t at, Text& line, size_t& cr) const {
        cr = log_.find(kCR, at);
        if (cr == Text::npos) return false;
        line = log_.substr(at, cr - at);
        return true;
    }

    // A block's nine texts from `at`: the heading with a moment, the rules,
    // the stage line and the five car lines, whatever their members.
    bool blockAt(size_t at, Item& item) const {
        Text line;
        size_t cr;
        if (!startsAt(log_, at, kHeadingStart) || !lineAt(at, line, cr) ||
            line.size() < kHeadingStart.size() + kMomentSize ||
            line.compare(line.size() - kMomentSize, 4, "    ") != 0) {
            return false;
        }
        int64_t moment;
        if (!headingArrival(line, moment)) return false;
        item = Item{at, 0, true, cr};
        size_t next = cr + 1;
        for (size_t n = 1; n < kBlockTexts; ++n) {
            if (!lineAt(next, line, cr)) return false;
            const bool fits =
                n == 1 || n == kBlockTexts - 1 ? line == Text(48, '+')
                : n == 2 ? startsAt(line, 0, kStartStage) || startsAt(line, 0, kFinishStage)
                         : startsAt(line, 0, std::to_string(n - 2) + ") ");
            if (!fits) return false;
            next = cr + 1;
        }
        item.end = next;
        return true;
    }

    // A "NOTE:" or "MSG:" text from `at`: CR, the word, received characters, CR.
    bool noteAt(size_t at, Item& item) const {
        if (!startsAt(log_, at, kNoteStart) && !startsAt(log_, at, kMessageStart)) return false;
        const size_t cr = log_.find(kCR, at + 1);
        if (cr == Text::npos) return false;
        for (size_t i = at + 1; i < cr; ++i) {
            if (static_cast<unsigned char>(log_[i]) <= 31) return false;
        }
        item = Item{at, cr + 1, false, 0};
        return true;
    }

    // The run of texts that starts with a block at `at`, each right after
    // the one before; empty when no block starts there.
    std::vector<Item> runAt(size_t at) const {
        std::vector<Item> run;
        Item item{};
        if (!blockAt(at, item)) return run;
        do {
            run.push_back(item);
        } while (blockAt(run.back().end, item) || noteAt(run.back().end, item));
        return run;
    }

    // The blocks of the run's first k texts, in order.
    static std::vector<const Item*> blocksOf(const std::vector<Item>& run, size_t k) {
        std::vector<const Item*> blocks;
        for (size_t i = 0; i < k; ++i) {
            if (run[i].block) blocks.push_back(&run[i]);
        }
        return blocks;
    }

    // Whether the block shows exactly this sheet (its moment aside).
    bool shows(const Item& block, const ReceivedSheet& sheet) const {
        const Text heading = kHeadingStart + sheet.sender;
        if (block.headingEnd - block.start != heading.size() + kMomentSize ||
            !startsAt(log_, block.start, heading)) {
            return false;
        }
        Text rest = sheetRule() + sheetStageLine(sheet);
        for (int n = 1; n <= kSheetLines; ++n) rest += sheetCarLine(sheet, n);
        rest += sheetRule();
        return block.end - block.headingEnd - 1 == rest.size() &&
               startsAt(log_, block.headingEnd + 1, rest);
    }

    // Whether the lines after the run's first k texts answer its blocks, in
    // order, within one poll's raw text; the answers found go to `answers`.
    // `afterALine`: the text before the run on its log line is no part of
    // the first line.
    bool answered(const std::vector<Item>& run, size_t k, bool afterALine,
                  std::vector<Answer>& answers) const {
        const std::vector<const Item*> blocks = blocksOf(run, k);
        const size_t end = run[k - 1].end;
        const size_t joinedCr = log_.find(kCR, end);
        if (joinedCr == Text::npos) return false;
        const size_t limit = end + kPollLimit;
        size_t next = 0;
        auto offer = [&](size_t lineCr, const std::vector<ReceivedSheet>& sheets) {
            for (size_t w = 0; w < sheets.size() && next < blocks.size(); ++w) {
                if (used_.count({lineCr, w}) != 0 || !shows(*blocks[next], sheets[w])) continue;
                answers.push_back(Answer{lineCr, w, sheets[w]});
                ++next;
            }
        };
        // The first line: the log line's text before the run, then the text
        // after it; read alone when joined it answers nothing (the text
        // before is what is left of a write the disk cut short).
        const size_t before = log_.rfind(kCR, run[0].start);
        const size_t lineStart = afterALine ? run[0].start : before == Text::npos ? 0 : before + 1;
        const Text after = kept(log_, end, joinedCr);
        offer(joinedCr, sheetsOf(kept(log_, lineStart, run[0].start) + after));
        if (answers.empty() && lineStart < run[0].start) offer(joinedCr, sheetsOf(after));
        auto line = std::upper_bound(sheetLines_.begin(), sheetLines_.end(), joinedCr,
                                     [](size_t cr, const SheetLine& l) { return cr < l.cr; });
        for (; next < blocks.size() && line != sheetLines_.end() && line->cr < limit; ++line) {
            offer(line->cr, line->sheets);
        }
        return next == blocks.size();
    }

    // The shorter lengths to try when the whole run is not answered, longest
    // first: up to the last of the `answered` blocks its lines answered in
    // order (a block whose line the log lost stops the rest), then a few
    // shorter than the whole.
    static std::vector<size_t> shorterLengths(const std::vector<Item>& run, size_t answered) {
        std::vector<size_t> lengths;
        for (size_t i = 0, blocks = 0; i + 1 < run.size() && answered > 0; ++i) {
            if (run[i].block && ++blocks == answered) {
                lengths.push_back(i + 1);
                break;
            }
        }
        for (size_t k = run.size() - 1; k > 0 && k + kShorterRuns > run.size(); --k) {
            if (lengths.empty() || k != lengths.front()) lengths.push_back(k);
        }
        return lengths;
    }

    void take(const std::vector<Item>& run, size_t k, const std::vector<Answer>& answers,
              std::vector<LoggedSheet>& taken) {
        const std::vector<const Item*> blocks = blocksOf(run, k);
        for (size_t i = 0; i < blocks.size(); ++i) {
            LoggedSheet logged;
            logged.sheet = answers[i].sheet;
            headingArrival(log_.substr(blocks[i]->start, blocks[i]->headingEnd - blocks[i]->start),
                           logged.arrived);
            taken.push_back(logged);
            used_.insert({answers[i].lineCr, answers[i].which});
            answeringLines_.insert(answers[i].lineCr);
        }
    }
};

}  // namespace

bool headingArrival(const Text& heading, int64_t& arrived) {
    Text t = heading;
    if (!t.empty() && t.back() == kCR) t.pop_back();
    if (t.size() < 20) return false;
    const size_t d = t.size() - 20;  // "mm-dd-yyyy  hh:mm:ss"
    TimeOfDay when;
    if (t[d + 2] != '-' || t[d + 5] != '-' || t.compare(d + 10, 2, "  ") != 0 || t[d + 14] != ':' ||
        t[d + 17] != ':' || !digitsAt(t, d, 2, when.month) || !digitsAt(t, d + 3, 2, when.day) ||
        !digitsAt(t, d + 6, 4, when.year) || !digitsAt(t, d + 12, 2, when.hour) ||
        !digitsAt(t, d + 15, 2, when.minute) || !digitsAt(t, d + 18, 2, when.second)) {
        return false;
    }
    arrived = unixSeconds(when);
    return true;
}

std::vector<ReceivedSheet> takeSheets(Text& line) {
    std::vector<ReceivedSheet> sheets;
    if (isStartSheetLine(line)) {
        sheets.emplace_back();
        decodeSheetLine(line, SheetKind::start, sheets.back());
    }
    if (isFinishSheetLine(line)) {
        sheets.emplace_back();
        decodeSheetLine(line, SheetKind::finish, sheets.back());
    }
    return sheets;
}

std::vector<LoggedSheet> sheetsInLog(const Text& log) {
    return LogReader(log).read();
}

bool readLogFile(const std::string& path, Text& bytes, std::string& why) {
#ifdef _WIN32
    const int f = ::open(path.c_str(), O_RDONLY | O_BINARY | O_NOINHERIT);
#else
    // Not blocking: opening a FIFO for reading would wait for a writer.
    const int f = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
    if (f < 0) {
        why = "impossibile aprire " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat file {};
    bool ok = ::fstat(f, &file) == 0 && S_ISREG(file.st_mode);
    if (!ok) why = path + " non è un file regolare (una cartella, una FIFO o un dispositivo)";
    bytes.clear();
    char chunk[1 << 16];
    while (ok) {
        const auto n = ::read(f, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "impossibile leggere " + path + ": " + std::strerror(errno);
            ok = false;
        }
        if (n <= 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(f);
    return ok;
}
