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
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <span>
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

// The caller must make sure that at + count lies within t. Four digits at most are asked for, and
// 9999 fits in int16_t.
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

// Where a sheet of a received line stands in the log: its line's CR, and
// which of the line's sheets (a line may give a start and a finish sheet).
struct Place {
    size_t cr;
    size_t which;
    auto operator<=>(const Place&) const = default;
};

// The text a block shows for a sheet, its moment aside: the key on which
// blocks and the lines' sheets meet.
Text shownText(const ReceivedSheet& sheet) {
    Text t = kHeadingStart + sheet.sender + '\n' + sheetRule() + sheetStageLine(sheet);
    for (int n = 1; n <= kSheetLines; ++n) t += sheetCarLine(sheet, n);
    return t + sheetRule();
}

class LogReader {
  public:
    explicit LogReader(const Text& log) : log_(log) { findSheetLines(); }

    std::vector<LoggedSheet> read() {
        std::vector<LoggedSheet> taken;
        std::vector<Item> run;  // the last run found, from `first` on
        size_t first = 0;
        size_t from = 0;
        for (size_t at = log_.find(kHeadingStart); at != Text::npos;
             at = log_.find(kHeadingStart, from)) {
            from = at + 1;
            // Text before it on a line that answered a block was a received
            // line of its own, which ended there; a heading can follow it only
            // where a write the disk cut short left off.
            const bool afterALine = insideAnsweringLine(at);
            // A block of the last run whose first block was not taken starts
            // the rest of that run.
            if (first + 1 < run.size() && run[first + 1].start == at) {
                ++first;
            } else {
                run = runAt(at);
                first = 0;
            }
            if (run.empty()) continue;
            const std::span<const Item> rest(run.data() + first, run.size() - first);
            std::vector<Answer> best;
            const size_t length = answeredLength(rest, afterALine, best);
            if (length == 0) continue;
            take(rest, length, best, taken);
            from = rest[length - 1].end;
            run.clear();
        }
        return taken;
    }

  private:
    struct Answer {
        Place place;
        ReceivedSheet sheet;
    };

    const Text& log_;
    // Every sheet the log's lines give, by the text its block shows, in the
    // order of the log.
    std::map<Text, std::vector<std::pair<Place, ReceivedSheet>>> sheetsByText_;
    std::set<Place> used_;             // sheets that answered a block
    std::set<size_t> answeringLines_;  // CRs of the lines that did

    // The characters reception keeps of a text (codes above 31), and the
    // sheets a line of them gives (none when it is longer than its buffer).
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

    // Only a line with a ">" can give a sheet; it is looked for in the log's
    // bytes, as control characters reception drops may stand in the pattern.
    void findSheetLines() {
        size_t start = 0;
        for (size_t cr = log_.find(kCR); cr != Text::npos; cr = log_.find(kCR, start)) {
            const auto line = log_.begin() + static_cast<std::ptrdiff_t>(start);
            const auto end = log_.begin() + static_cast<std::ptrdiff_t>(cr);
            if (std::find(line, end, '>') != end) {
                std::vector<ReceivedSheet> sheets = sheetsOf(kept(log_, start, cr));
                for (size_t w = 0; w < sheets.size(); ++w) {
                    sheetsByText_[shownText(sheets[w])].emplace_back(Place{cr, w}, sheets[w]);
                }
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

    // The text a block in the log shows, its moment aside (as shownText).
    Text blockText(const Item& block) const {
        return log_.substr(block.start, block.headingEnd - kMomentSize - block.start) + '\n' +
               log_.substr(block.headingEnd + 1, block.end - block.headingEnd - 1);
    }

    // Whether the lines after the run's first k texts answer its blocks, in
    // order, within one poll's raw text; the answers found go to `answers`
    // (those of the blocks before the first one not answered, when not all).
    // `afterALine`: the text before the run on its log line is no part of
    // the first line.
    bool answered(std::span<const Item> run, size_t k, bool afterALine, bool intoABlock,
                  std::vector<Answer>& answers) const {
        // The run's blocks one after the other, each read when its turn comes.
        size_t item = 0;
        Text wanted;  // the text of the block whose answer is looked for
        auto nextBlock = [&] {
            while (item < k && !run[item].block) ++item;
            if (item == k) return false;
            wanted = blockText(run[item++]);
            return true;
        };
        bool looking = nextBlock();
        const size_t end = run[k - 1].end;
        const size_t joinedCr = log_.find(kCR, end);
        if (joinedCr == Text::npos) return false;
        // The first line: the log line's text before the run, then the text
        // after it; read alone when joined it answers nothing (the text
        // before is what is left of a write the disk cut short).
        const size_t before = log_.rfind(kCR, run[0].start);
        const size_t lineStart = afterALine ? run[0].start : before == Text::npos ? 0 : before + 1;
        const Text after = kept(log_, end, joinedCr);
        auto offer = [&](const std::vector<ReceivedSheet>& sheets) {
            for (size_t w = 0; w < sheets.size() && looking; ++w) {
                if (used_.count({joinedCr, w}) != 0 || shownText(sheets[w]) != wanted) continue;
                answers.push_back(Answer{Place{joinedCr, w}, sheets[w]});
                looking = nextBlock();
            }
        };
        // A first line that runs into a block of the run only when
        // `intoABlock`: the text there is race direction's heading, or raw
        // text that looks like one.
        if (k == run.size() || !run[k].block || intoABlock) {
            offer(sheetsOf(kept(log_, lineStart, run[0].start) + after));
            if (answers.empty() && lineStart < run[0].start) offer(sheetsOf(after));
        }
        // Then each block answered by the first sheet after the last answer
        // that shows it, within the poll's raw text.
        Place last{joinedCr, SIZE_MAX};
        const size_t limit = end + kPollLimit;
        for (; looking; looking = nextBlock()) {
            auto sheets = sheetsByText_.find(wanted);
            if (sheets == sheetsByText_.end()) return false;
            auto at = std::upper_bound(sheets->second.begin(), sheets->second.end(), last,
                                       [](const Place& p, const auto& s) { return p < s.first; });
            while (at != sheets->second.end() && used_.count(at->first) != 0) ++at;
            if (at == sheets->second.end() || at->first.cr >= limit) return false;
            answers.push_back(Answer{at->first, at->second});
            last = at->first;
        }
        return true;
    }

    // How much of the run its lines answer (0: none), the answers in `best`.
    size_t answeredLength(std::span<const Item> rest, bool afterALine,
                          std::vector<Answer>& best) const {
        // The lengths to try: up to its last block (a "NOTE:" or "MSG:"
        // after it may be raw text that only looks like one, and hold the
        // next heading), the whole run, up to the last block its lines
        // answered in order (a block whose line the log lost stops the
        // rest), then a few shorter. Of those its lines answer, one whose
        // answers all stand before the next run is taken first, then the
        // one whose first block is answered first (the longer of two
        // alike): a block's own line comes before any later copy. A first
        // line that runs into the run's next block is read only when no
        // length is answered without it.
        std::vector<Answer> answers;
        size_t length = 0;
        // A run's lines stand before the next run; answers past it (a later
        // copy of a sheet) make a length the less likely.
        const size_t nextRun = nextBlockAfter(rest.back().end);
        bool bestNear = false;
        for (bool intoABlock : {false, true}) {
            std::vector<size_t> tried;
            auto attempt = [&](size_t k) {
                if (k == 0 || std::find(tried.begin(), tried.end(), k) != tried.end()) return;
                tried.push_back(k);
                answers.clear();
                if (!answered(rest, k, afterALine, intoABlock, answers)) return;
                const bool near = answers.back().place.cr < nextRun;
                if (length == 0 || (near && !bestNear) ||
                    (near == bestNear && (answers[0].place < best[0].place ||
                                          (answers[0].place == best[0].place && k > length)))) {
                    best = answers;
                    length = k;
                    bestNear = near;
                }
            };
            attempt(blockEnd(rest, SIZE_MAX));
            const size_t answeredEnd = blockEnd(rest, answers.size());
            attempt(rest.size());
            attempt(answeredEnd);
            for (size_t k = rest.size() - 1; k > 0 && k + kShorterRuns > rest.size(); --k) {
                attempt(k);
            }
            if (length != 0) break;
        }
        return length;
    }

    // Where the next block after `from` starts; the log's end when none does.
    size_t nextBlockAfter(size_t from) const {
        Item item{};
        for (size_t at = log_.find(kHeadingStart, from); at != Text::npos;
             at = log_.find(kHeadingStart, at + 1)) {
            if (blockAt(at, item)) return at;
        }
        return log_.size();
    }

    // The length of the run up to its n-th block (SIZE_MAX: its last); 0
    // when n is 0.
    static size_t blockEnd(std::span<const Item> run, size_t n) {
        size_t end = 0;
        for (size_t i = 0, blocks = 0; i < run.size() && blocks < n; ++i) {
            if (run[i].block) {
                ++blocks;
                end = i + 1;
            }
        }
        return end;
    }

    void take(std::span<const Item> run, size_t k, const std::vector<Answer>& answers,
              std::vector<LoggedSheet>& taken) {
        for (size_t i = 0, b = 0; i < k; ++i) {
            if (!run[i].block) continue;
            const Answer& answer = answers[b++];
            LoggedSheet logged;
            logged.sheet = answer.sheet;
            headingArrival(log_.substr(run[i].start, run[i].headingEnd - run[i].start),
                           logged.arrived);
            taken.push_back(logged);
            used_.insert(answer.place);
            answeringLines_.insert(answer.place.cr);
        }
    }
};

}  // namespace

// Takes the heading with or without its CR, and leaves arrived untouched when it returns false.
bool headingArrival(const Text& heading, int64_t& arrived) {
    Text t = heading;
    if (!t.empty() && t.back() == kCR) t.pop_back();
    if (t.size() < 20) return false;
    // The moment is the last 20 characters, month first: in "07-14-2024  09:05:30" the day starts
    // at d + 3, the year at d + 6 and the hour at d + 12.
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
