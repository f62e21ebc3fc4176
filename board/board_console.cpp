// The text screen face of crboard.
#include "board/board_console.h"

#include <algorithm>
#include <ctime>

#include "board/office_read.h"
#include "board/results.h"
#include "console/clock.h"
#include "console/colours.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "console/wait.h"

namespace {

// Runs the board's text screen: one loop takes the keys, waits for an event when there are none,
// and draws again after either. BoardScreen carries the whole state between the functions. The
// work is split in two: readBoardScreen goes back to the journal, while recountBoardScreen only
// moves the time-dependent lists on from what was last read. Both ring for newly late cars and end
// by pulling the scroll back into range. The ticker's deadline keeps the loop turning when no key
// comes.
constexpr int64_t kCheckMilliseconds = 1000;
constexpr char kScanHelp = 59;  // F1

// Wakes the wait once a second, so that the journal is looked at and the
// clock and the minutes move on.
class SecondTicker : public PollSource {
  public:
    int pollFd() const override { return -1; }
    short pollEvents() const override { return 0; }
    // The next wake is counted from now, not from the old deadline, so a wake that comes late is
    // not followed by a burst of others to catch up.
    void pollReady(short) override { due_ = monotonicMilliseconds() + kCheckMilliseconds; }
    int64_t pollDeadline() const override { return due_; }

  private:
    int64_t due_ = monotonicMilliseconds() + kCheckMilliseconds;
};

// The ticker registered with the wait for as long as the loop runs, however
// it ends.
struct TickerInWait {
    SecondTicker ticker;
    // The wait gets the address of the member, so the object has to stay where it is until the
    // destructor takes that same address out.
    TickerInWait() { addPollSource(&ticker); }
    ~TickerInWait() { removePollSource(&ticker); }
};

// The help over the board: the keys and what each does.
constexpr int kHelpTop = 5, kHelpLeft = 13, kHelpWidth = 56;
constexpr uint8_t kHelpColour = attribute(kWhite, kBlue);
constexpr uint8_t kHelpTitle = attribute(kYellow, kBlue);
const char* const kHelpLines[] = {
    "",
    "  \x1b \x1a          PROVA PRECEDENTE / SUCCESSIVA",
    "  \x18 \x19          SCORRE DI UNA RIGA",
    "  PGSU PGGIU   SCORRE DI UNA PAGINA",
    "  HOME         TORNA IN CIMA ALLE LISTE",
    "  TAB          LISTE, CLASSIFICA DELLA PROVA,",
    "               CLASSIFICA GENERALE",
    "  + -          LIMITE UN MINUTO IN PIU' / IN MENO",
    "               (0: NESSUN LIMITE)",
    "  F1           QUESTO AIUTO",
    "  Q  ESC  ALT-X  FINE",
    "",
    "  UN TASTO QUALSIASI CHIUDE L'AIUTO",
    "",
};

int64_t nowSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Rings once for each car late on `stage` that was not before; a stage read
// for the first time has its late cars noted without a bell.
void ringForLate(BoardScreen& s, const Text& stage, const std::vector<OnStageCar>& onStage) {
    if (stage.empty()) return;
    // The entry is made even when no car is late, so a stage first read with none rings for the
    // first car that becomes late afterwards.
    auto [seen, fresh] = s.lateSeen.try_emplace(stage);
    for (const OnStageCar& o : onStage) {
        // The insert has to stand before the test of fresh: on a silent first reading it still
        // notes the cars, which would otherwise ring at the next pass.
        if (o.late && seen->second.insert(o.start.car).second && !fresh) ringBell();
    }
}

// Scrolls every list by `rows` entries, never above the top nor past the
// largest scroll.
void scrollBy(BoardScreen& s, int rows) {
    // With scroll 3 and a largest scroll of 5, a page down stops at 5 and a page up at 0.
    s.scroll = static_cast<int16_t>(std::clamp<int>(s.scroll + rows, 0, maxScroll(s)));
}

void showStage(BoardScreen& s, const Text& stage, int64_t now) {
    // Copied before the reading: the reference may point into s.view.stages, which readBoardScreen
    // replaces.
    s.board.stage = stage;
    s.scroll = 0;
    readBoardScreen(s, now);
}

}  // namespace

void drawBoardHelp() {
    putText(kHelpTop, kHelpLeft, "  TASTI DEL TABELLONE", kHelpWidth, kHelpTitle);
    int row = kHelpTop + 1;
    // The title takes row 5 and the fourteen lines rows 6 to 19.
    for (const char* text : kHelpLines) putText(row++, kHelpLeft, text, kHelpWidth, kHelpColour);
}

void readBoardScreen(BoardScreen& s, int64_t now) {
    // A copy, because s.board is refilled below and the name asked for is still needed to compare
    // with and to fall back on.
    Text stage = s.board.stage;
    s.readAt = now;
    if (s.shown == BoardView::standings) {
        // The standings need every stage's finishes; of the stage, the view
        // shows only which it is and its sheets.
        JournalResults r;
        s.view = readResults(s.path, now, s.limitMinutes, s.office, r);
        const std::vector<Text>& stages = s.view.stages;
        if (std::find(stages.begin(), stages.end(), stage) == stages.end()) {
            stage = s.view.latestStage;
        }
        for (const StageSummary& summary : r.stages) ringForLate(s, summary.stage, summary.late);
        // Only the standings are moved out; r.stages is still read below.
        s.standings = std::move(r.standings);
        s.board = StageBoard{};
        s.board.stage = stage;
        for (const StageSummary& summary : r.stages) {
            if (summary.stage == stage) s.board.sheets = summary.sheets;
        }
        s.classification = StageClassification{};
        s.classification.stage = stage;
        s.scroll = std::min(s.scroll, maxScroll(s));
        return;
    }
    s.view = readStageBoard(s.path, stage, now, s.limitMinutes, s.office, s.board);
    // A second reading, of the latest stage, when the first gave no stage or another than the one
    // asked for.
    if (s.view.readable && !s.view.stages.empty() &&
        (s.board.stage.empty() || s.board.stage != stage)) {
        s.view = readStageBoard(s.path, s.view.latestStage, now, s.limitMinutes, s.office, s.board);
    }
    // With no stage found, the name asked for is kept for the next reading.
    if (s.board.stage.empty()) s.board.stage = stage;
    ringForLate(s, s.board.stage, s.board.onStage);
    s.classification = classifyStage(s.board, s.office);
    s.scroll = std::min(s.scroll, maxScroll(s));
}

void recountBoardScreen(BoardScreen& s, int64_t now) {
    // The standings do not change with the clock or the limit.
    if (s.shown == BoardView::standings) return;
    const OfficeStage* settings = stageSettings(s.office, s.board.stage);
    // The office's maximum for the stage goes before the board's limit: 12 against 20 gives 12,
    // while 0 or no settings gives 20.
    s.board.limitMinutes =
        settings && settings->maxMinutes > 0 ? settings->maxMinutes : s.limitMinutes;
    recountOnStage(s.board, now);
    ringForLate(s, s.board.stage, s.board.onStage);
    // The classification has its own copy of this list; its places stay, as no finish was read.
    s.classification.onStage = s.board.onStage;
    s.scroll = std::min(s.scroll, maxScroll(s));
}

bool boardKey(BoardScreen& s, const Text& key, int64_t now) {
    if (key.size() == 2 && key[0] == '\0') {
        const std::vector<Text>& stages = s.view.stages;
        auto at = std::find(stages.begin(), stages.end(), s.board.stage);
        switch (key[1]) {
            case kScanAltX:
                return false;
            case kScanLeft:
                if (at != stages.end() && at != stages.begin()) showStage(s, *(at - 1), now);
                return true;
            case kScanRight:
                // The end is tested first, since at + 1 may not be formed from it. At the last
                // stage the key does nothing.
                if (at != stages.end() && at + 1 != stages.end()) showStage(s, *(at + 1), now);
                return true;
            case kScanUp:
                scrollBy(s, -1);
                return true;
            case kScanDown:
                scrollBy(s, 1);
                return true;
            case kScanPageUp:
                scrollBy(s, -kMainListRows);
                return true;
            case kScanPageDown:
                scrollBy(s, kMainListRows);
                return true;
            case kScanHome:
                s.scroll = 0;
                return true;
            default:
                return true;
        }
    }
    if (key == "q" || key == "Q" || key == "\x1b" || key == "\x03") return false;
    if (key == "\t") {
        s.shown = s.shown == BoardView::lists            ? BoardView::classification
                  : s.shown == BoardView::classification ? BoardView::standings
                                                         : BoardView::lists;
        s.scroll = 0;
        // A full reading, because the standings view leaves s.board without its lists.
        readBoardScreen(s, now);
        return true;
    }
    if (key == "+" && s.limitMinutes < kLongestLimitMinutes) ++s.limitMinutes;
    if (key == "-" && s.limitMinutes > 0) --s.limitMinutes;
    // In the standings view this returns at once, and the new limit counts from the next reading.
    if (key == "+" || key == "-") recountBoardScreen(s, now);
    return true;
}

void boardScreenLoop(BoardScreen& s) {
    TickerInWait ticker;
    // Taken before the reading, so a change made while the journal is read shows as a new stamp
    // and brings another reading.
    JournalStamp stamp = journalStamp(s.path);
    bool help = false;  // the help is drawn over the board until a key closes it
    auto draw = [&] {
        drawBoardScreen(s);
        if (help) drawBoardHelp();
    };
    readBoardScreen(s, nowSeconds());
    draw();
    for (;;) {
        Text key = readKey();
        if (!key.empty()) {
            if (help) {
                // The closing key goes no further: Q or Esc here ends the help, not the board.
                help = false;
            } else if (key == extendedKey(kScanHelp)) {
                help = true;
            } else if (!boardKey(s, key, nowSeconds())) {
                return;
            }
            draw();
            continue;
        }
        waitForEvent();
        JournalStamp seen = journalStamp(s.path);
        if (!(seen == stamp)) {
            bool officeChanged =
                !(seen.files[2] == stamp.files[2] && seen.files[3] == stamp.files[3]);
            stamp = seen;
            // Must come before the reading, which applies s.office.
            if (officeChanged) s.office = readOffice(officeBeside(s.path));
            readBoardScreen(s, nowSeconds());
        } else {
            recountBoardScreen(s, nowSeconds());
        }
        draw();
    }
}

int runBoardScreen(const BoardOptions& options) {
    if (!startTerminal()) {
        printPlainLine("crboard: serve un terminale (oppure --web PORTA o --csv PROVA)");
        return 1;
    }
    BoardScreen s;
    s.path = options.path;
    s.limitMinutes = options.limitMinutes;
    // The loop reads the office's decisions only after a change, so the first reading is made
    // here.
    s.office = readOffice(officeBeside(s.path));
    resetScreen();
    boardScreenLoop(s);
    setPrintArea(1, 25);
    setColours(7, 0);
    clearPrintArea();
    // Flushed while the terminal is still held, so that the cleared screen is out before it is
    // given back.
    flushScreen();
    stopTerminal();
    return 0;
}
