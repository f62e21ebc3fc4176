// Drawing the board screen into the screen model, cell by cell.
#include "board/board_screen.h"

#include <algorithm>
#include <cstdio>

#include "board/stage_time.h"
#include "console/clock.h"
#include "console/colours.h"
#include "console/cp437.h"
#include "console/screen.h"

namespace {

// Colours go by meaning, not by place: kFinished also colours the rows of the classification and
// the standings, kCheck the lists that need a look, and kLate both a late car's row and the late
// count on row 24.
constexpr uint8_t kTitle = attribute(kWhite, kBlue);
constexpr uint8_t kCounts = attribute(kYellow, kBlack);
constexpr uint8_t kHeading = attribute(kBlack, kCyan);
constexpr uint8_t kOnStage = attribute(kWhite, kBlack);
constexpr uint8_t kLate = attribute(kWhite, kRed);
constexpr uint8_t kFinished = attribute(kLightRed, kBlack);
constexpr uint8_t kStarted = attribute(kYellow, kBlack);
constexpr uint8_t kCheck = attribute(kLightMagenta, kBlack);
constexpr uint8_t kPlain = attribute(kLightGray, kBlack);
constexpr uint8_t kProblem = attribute(kLightRed, kBlack);
constexpr uint8_t kKeys = attribute(kBlack, kLightGray);

constexpr int kColumnWidth = 26;
// The three columns take cells 1-26, 28-53 and 55-80. The single cells left between them, 27 and
// 54, hold the bars, so kColumnWidth and these starts must change together.
constexpr int kColumnStart[3] = {1, 28, 55};
// These are code page 437 glyph numbers. They lie outside printable ASCII, which is why they are
// kept as numbers and cast to char where they join a Text.
constexpr uint8_t kTooLong = 175;  // »
constexpr uint8_t kUpArrow = 24, kDownArrow = 25, kLeftArrow = 27, kRightArrow = 26;
constexpr uint8_t kBar = 179;  // │

// A text fitted to exactly width characters (cut with "»").
Text fit(const Text& t, int width) {
    // A text of exactly width characters is kept whole; only a longer one gives up its last cell
    // to the mark. With width 8, "12345678" stays and "123456789" becomes "1234567»".
    if (t.size() <= static_cast<size_t>(width)) return t + Text(width - t.size(), ' ');
    return t.substr(0, width - 1) + static_cast<char>(kTooLong);
}

// Pads on the left, so 7 in 3 cells is "  7". A text too long for the width goes through fit and
// keeps its beginning, so the columns after it do not move.
Text rightAligned(const Text& t, int width) {
    if (t.size() >= static_cast<size_t>(width)) return fit(t, width);
    return Text(width - t.size(), ' ') + t;
}

// Takes an unsigned count, so callers holding a signed value cast it first and must not pass a
// negative one.
Text number(size_t n) {
    return std::to_string(n);
}

// The first entry a list of count entries in rows rows shows: the scroll,
// but never past the list's last page, so that no list goes blank.
size_t firstShown(size_t count, int rows, int16_t scroll) {
    // The subtraction is done only when the list is longer than its rows, since an unsigned count
    // - rows would otherwise wrap round. 40 entries in 15 rows give a last page starting at 25:
    // scroll 10 shows from 10, scroll 99 from 25, and a negative scroll from 0.
    size_t lastPage = count > static_cast<size_t>(rows) ? count - rows : 0;
    return std::min(static_cast<size_t>(std::max<int16_t>(scroll, 0)), lastPage);
}

// The arrows of a heading at `column` and the cell after it: up when entries
// of the list lie above what is shown, down when they lie below.
void arrows(int row, int column, size_t count, int16_t scroll, int rows) {
    // Works out the first entry with the same function as the list below it, so the arrows agree
    // with the rows shown. It writes single cells directly, from 1-based row and column to 0-based
    // indices, and so must run after the heading's text, which would cover them.
    size_t first = firstShown(count, rows, scroll);
    if (first > 0) screen.cells[row - 1][column - 1] = {kUpArrow, kHeading};
    if (count > first + rows) screen.cells[row - 1][column] = {kDownArrow, kHeading};
}

// A heading with the list's length, and its arrows at its end.
void heading(int row, int column, const Text& title, size_t count, int16_t scroll, int rows) {
    // The heading fills its whole width even when the title is short. The arrows then take its
    // last two cells, 25 and 26 for the column that starts at 1.
    putText(row, column, " " + title + " " + number(count), kColumnWidth, kHeading);
    arrows(row, column + kColumnWidth - 2, count, scroll, rows);
}

Text startEntry(const OnStageCar& c) {
    // A retired car shows the word where the minutes would stand, because a running count of
    // minutes no longer says anything about it; the clock is its start time in both cases.
    if (c.retired) return " " + fit(c.start.car, 8) + " RITIRATA " + clockText(c.start.arrived);
    return " " + fit(c.start.car, 8) + " " + rightAligned(number(c.minutes), 5) + "' " +
           clockText(c.start.arrived);
}

Text sheetRef(const Text& number) {
    return "F." + number;
}

// The time is the line's own text, not a duration worked out from it, so an unreadable one appears
// just as it is held.
Text finishEntry(const BoardLine& l) {
    return " " + fit(l.car, 8) + " " + l.time;
}

Text startedEntry(const BoardLine& l) {
    return " " + fit(l.car, 8) + " " + clockText(l.arrived) + " " + sheetRef(l.sheetNumber);
}

// Kind, sheet and row number lead back to the line on its sheet. The sheet reference has 6 cells,
// "F." and four characters, before it is cut. A line without a car shows its time directly, with
// no gap for the car.
Text unplacedEntry(const BoardLine& l) {
    return Text(" ") + kindLetter(l.kind) + " " + fit(sheetRef(l.sheetNumber), 6) + " R" +
           number(static_cast<size_t>(l.position)) + " " +
           (l.car.empty() ? l.time : l.car + " " + l.time);
}

// A sheet that came again, or a control's missing sheet numbers: one list.
struct SheetCheck {
    // Exactly one of the two pointers is set. They point into the board's own vectors, so a
    // SheetCheck holds good only while that board lives unchanged; here it is built and used
    // within one drawing.
    const RepeatedSheet* repeated = nullptr;
    const MissingSheets* missing = nullptr;
};

Text checkEntry(const SheetCheck& c) {
    // The missing numbers are tested first; when that pointer is null the other is dereferenced
    // without a test, which relies on sheetChecks setting one of them.
    if (c.missing) {
        return Text(" ") + kindLetter(c.missing->kind) + " " + fit(c.missing->sender, 8) +
               " MANCA " + missingText(*c.missing);
    }
    const RepeatedSheet& r = *c.repeated;
    // The count includes the first arrival: one repeat reads "x2". A number used again for a
    // different sheet reads DIVERSO instead, whatever its count.
    Text what = r.numberReused ? "DIVERSO" : "x" + number(static_cast<size_t>(r.repeats) + 1);
    return Text(" ") + kindLetter(r.kind) + " " + fit(sheetRef(r.sheetNumber), 6) + " " +
           fit(r.sender, 8) + " " + what;
}

// Repeated sheets come first, then missing numbers, one row each. maxScroll adds the same two
// sizes to find the length of this list, so a further kind of check has to be added there too.
std::vector<SheetCheck> sheetChecks(const StageBoard& b) {
    std::vector<SheetCheck> checks;
    for (const RepeatedSheet& r : b.repeated) checks.push_back({&r, nullptr});
    for (const MissingSheets& m : b.missing) checks.push_back({nullptr, &m});
    return checks;
}

// Position, car, time and the two gaps (none for the leader).
Text resultColumns(int32_t position, const Text& car, int64_t time, int64_t gapLeader,
                   int64_t gapAhead, Precision p) {
    // Goes by the position, not the row, so any car placed 1 has blank gaps. The blanks are still
    // padded to 11 cells to hold the line's width: the time ends at character 25, the gap to the
    // leader at 37 and the gap to the car in front at 49.
    bool first = position == 1;
    return " " + rightAligned(number(static_cast<size_t>(position)), 3) + " " + fit(car, 8) + " " +
           fit(durationText(time, p), 11) + " " +
           fit(first ? Text{} : "+" + durationText(gapLeader, p), 11) + " " +
           fit(first ? Text{} : "+" + durationText(gapAhead, p), 11);
}

// A text of the results office's (UTF-8) in the screen's glyphs.
Text officeText(const std::string& utf8) {
    return cp437FromUtf8(utf8);
}

// A car's class, its place in it and its gap to the class's leader, with an
// entry list: the class in 6 cells, the place in 3, the gap in 11 (none for
// the leader, nor for a car without a class).
Text classColumns(const Text& carClass, int32_t place, int64_t gap, Precision p) {
    // Place 0 stands for no place in a class: the place is left blank and, being at most 1, so is
    // the gap. The result is 23 characters wide in every case.
    bool first = place <= 1;
    return " " + fit(officeText(carClass), 6) + " " +
           rightAligned(place ? number(static_cast<size_t>(place)) : Text(), 3) + " " +
           fit(first ? Text{} : "+" + durationText(gap, p), 11);
}

// The crew of a car as the entry list gives it; empty without one.
Text crewOf(const Entries& entries, const Text& car) {
    const OfficeEntry* e = entries.of(car);
    return e ? officeText(crewText(*e)) : Text();
}

// The decisions of the office on a car of the stage, with their reasons.
Text decisionsOf(const StageClassification& c, const Text& car) {
    Text out;
    // Goes through all the decisions and joins every one on this car, each with a space before it;
    // a car with none gives an empty text, which adds nothing to its row.
    for (const Decided& d : c.decided) {
        if (d.car == car) out += " " + officeText(decidedText(d, c.precision) + " " + d.reason);
    }
    return out;
}

// The entries of the classification and the standings, with the lists'
// precision. With an entry list, the class, the place and gap in it, what
// needs a look and the crew take the place of the gap to the car in front
// (and of the sheet).
struct ResultEntries {
    // Must be set when the entries are ClassifiedCar, whose operator dereferences it for the
    // decisions. The operator for StandingCar never reads it, so the standings may pass null.
    const StageClassification* stage;  // null for the standings
    Precision precision;
    // A reference, not a copy: the Entries object must outlive the list call that uses this one,
    // which is why both callers keep it in a local variable.
    const Entries& entries;

    Text operator()(const ClassifiedCar& c) const {
        // Each flag brings its own leading space, so any mix of them joins cleanly and an
        // unremarkable car adds nothing.
        Text flags = Text(c.line.noStart ? " SENZA PARTENZA" : "") +
                     (c.doubtful ? " DA VERIFICARE" : "") +
                     (plainCarNumber(c.car) ? "" : " NUMERO?") + decisionsOf(*stage, c.car);
        Text all =
            resultColumns(c.position, c.car, c.hundredths, c.gapLeader, c.gapAhead, precision);
        if (entries.empty()) return all + " " + fit(sheetRef(c.line.sheetNumber), 8) + flags;
        // 37 characters are the position, car, time and gap to the leader; the gap to the car in
        // front is dropped and the class columns take its place. A change to the widths in
        // resultColumns has to change this number here and in the standings. The flags stand
        // before the crew so that a long crew name, not a warning, is what the right edge cuts.
        return all.substr(0, 37) +
               classColumns(c.carClass, c.classPosition, c.classGap, precision) + flags + " " +
               crewOf(entries, c.car);
    }
    Text operator()(const StandingCar& c) const {
        Text look = plainCarNumber(c.car) ? "" : " NUMERO?";
        Text all = resultColumns(c.position, c.car, c.total, c.gapLeader, c.gapAhead, precision);
        // Without an entry list a car may still carry a class; it is then added after both gaps
        // with the place in it, and a car without one adds nothing.
        if (entries.empty()) {
            return all +
                   (c.carClass.empty()
                        ? ""
                        : " " + officeText(c.carClass) + " " + number(c.classPosition)) +
                   look;
        }
        return all.substr(0, 37) +
               classColumns(c.carClass, c.classPosition, c.classGap, precision) + look + " " +
               crewOf(entries, c.car);
    }
};

// The standings' cars listed apart, one entry each: lacking a stage, with a
// status, not entered.
std::vector<Text> apartEntries(const Standings& s) {
    // The four groups follow one another without merging, so a car found in two of them has two
    // rows. The heading of this list and maxScroll both count these rows, not the cars.
    std::vector<Text> out;
    for (const IncompleteCar& c : s.incomplete) {
        Text lacking;
        // A numeric stage text has a blank in its sign position, which gives the space after the
        // words and after each comma: " 3" and " 5" read "MANCANO PROVE 3, 5".
        for (const Text& stage : c.lacking) lacking += (lacking.empty() ? "" : ",") + stage;
        out.push_back(" " + fit(c.car, 8) + " " + fit(durationText(c.total, s.precision), 11) +
                      " MANCANO PROVE" + lacking);
    }
    for (const CarApart& c : s.apart) {
        out.push_back(" " + fit(c.car, 8) + " " + statusText(c.status) +
                      (c.stage.empty() ? Text{} : " PROVA " + c.stage) + " " +
                      officeText(c.reason));
    }
    for (const Text& car : s.notEntered) out.push_back(" " + fit(car, 8) + " NON ISCRITTA");
    for (const Decided& d : s.decided) {
        out.push_back(" " + fit(d.car, 8) + " " + officeText(decidedText(d, s.precision)) + " " +
                      officeText(d.reason));
    }
    return out;
}

Text timeEntry(const BoardLine& l) {
    return " " + fit(l.car, 8) + " " + fit(l.time, 9) + " " + sheetRef(l.sheetNumber);
}

// The type of the items picks the overload of entry, which lets ResultEntries serve both
// classified cars and standings.
template <typename T, typename F>
void list(int top, int rows, int column, const std::vector<T>& items, int16_t scroll, F entry,
          uint8_t colour, int width = kColumnWidth) {
    size_t first = firstShown(items.size(), rows, scroll);
    for (int i = 0; i < rows; ++i) {
        size_t at = first + i;
        // Rows past the end of the items are written too, as blanks, so that a shorter list wipes
        // what a longer one left there.
        putText(top + i, column, at < items.size() ? entry(items[at]) : Text{}, width, colour);
    }
}

// A heading across the screen: its title and count, its column labels, and
// the arrows at its end.
void wideHeading(int row, const Text& title, size_t count, const Text& labels, int16_t scroll,
                 int rows) {
    // Title and count are fitted to 24 cells so that the labels start at column 25 whatever the
    // count.
    putText(row, 1, fit(" " + title + " " + number(count), 24) + labels, kColumns, kHeading);
    arrows(row, kColumns - 2, count, scroll, rows);
}

void bars(int from, int to) {
    for (int row = from; row <= to; ++row) {
        // A column's start less 2 is the 0-based index of the cell just before it: 28 gives index
        // 26, which is column 27. Both the first and the last row are included.
        screen.cells[row - 1][kColumnStart[1] - 2] = {kBar, kPlain};
        screen.cells[row - 1][kColumnStart[2] - 2] = {kBar, kPlain};
    }
}

void drawTitle() {
    putText(1, 1, "   RILIEVO CRONOMETRIA CORSE  TABELLONE", 71, kTitle);
    // The title band runs to column 71 and the clock is written over its end from 70, so the title
    // has to be drawn first. The clock ends at 77 and the blank after it fills 78 to 80.
    putText(1, 70, timeText(), 8, kTitle);
    putText(1, 78, "", 3, kPlain);
}

void drawCounts(const BoardScreen& s) {
    const StageBoard& b = s.board;
    // The 0-based place of the stage shown among the journal's stages; it is printed plus 1, so
    // the second of five reads "(2/5)". With no stages the value is not used.
    size_t index =
        std::find(s.view.stages.begin(), s.view.stages.end(), b.stage) - s.view.stages.begin();
    Text stage = s.view.stages.empty() ? Text("NESSUNA PROVA")
                                       : "PROVA n." + b.stage + " (" + number(index + 1) + "/" +
                                             number(s.view.stages.size()) + ")";
    putText(2, 1, " " + fit(stage, 22), 24, kCounts);
    // A limit of 0 or less is shown as "-", not as a number of minutes.
    Text limit = b.limitMinutes > 0 ? number(static_cast<size_t>(b.limitMinutes)) + "'" : "-";
    // Cancelled is tested before clear, so a cancelled stage with no cars on it reads ANNULLATA
    // and not PROVA LIBERA.
    Text mark = b.cancelled ? "  ANNULLATA" : b.clear() ? "  PROVA LIBERA" : "";
    putText(2, 25,
            "PARTITI " + number(b.startedCars) + "  ARRIVATI " + number(b.finishedCars) +
                "  IN PROVA " + number(b.carsOnStage) + "  LIMITE " + limit + mark,
            56, kCounts);
}

void drawLists(const BoardScreen& s) {
    const StageBoard& b = s.board;
    // One scroll moves all six lists together. Each list stops at its own last page, so a short
    // one stays filled while a longer one goes on.
    int16_t sc = s.scroll;
    heading(3, kColumnStart[0], "IN PROVA", b.onStage.size(), sc, kMainListRows);
    heading(3, kColumnStart[1], "ARRIVATI", b.finished.size(), sc, kMainListRows);
    heading(3, kColumnStart[2], "PARTITI", b.started.size(), sc, kMainListRows);
    // This list is drawn by its own loop because its colour changes from row to row, while list()
    // has one colour for all. It takes its first entry from firstShown, as heading does, so the
    // arrows stay right.
    size_t first = firstShown(b.onStage.size(), kMainListRows, sc);
    for (int i = 0; i < kMainListRows; ++i) {
        size_t at = first + i;
        bool car = at < b.onStage.size();
        // The bounds test comes before each use of the index, for the text and again for the
        // colour; rows past the end are blank in the ordinary colour.
        putText(4 + i, kColumnStart[0], car ? startEntry(b.onStage[at]) : Text{}, kColumnWidth,
                car && b.onStage[at].late ? kLate : kOnStage);
    }
    list(4, kMainListRows, kColumnStart[1], b.finished, sc, finishEntry, kFinished);
    list(4, kMainListRows, kColumnStart[2], b.started, sc, startedEntry, kStarted);

    // The lower block starts right under the main lists: its heading is on this row and its lists
    // on the kCheckListRows rows after it.
    int top = 4 + kMainListRows;
    heading(top, kColumnStart[0], "ARRIVATI SENZA PARTENZA", b.finishedWithoutStart.size(), sc,
            kCheckListRows);
    heading(top, kColumnStart[1], "RIGHE NON ATTRIBUITE", b.unplaced.size(), sc, kCheckListRows);
    std::vector<SheetCheck> checks = sheetChecks(b);
    heading(top, kColumnStart[2], "FOGLI DA VEDERE", checks.size(), sc, kCheckListRows);
    list(top + 1, kCheckListRows, kColumnStart[0], b.finishedWithoutStart, sc, finishEntry, kCheck);
    list(top + 1, kCheckListRows, kColumnStart[1], b.unplaced, sc, unplacedEntry, kCheck);
    list(top + 1, kCheckListRows, kColumnStart[2], checks, sc, checkEntry, kCheck);

    bars(3, top + kCheckListRows);
}

void drawClassification(const BoardScreen& s) {
    const StageClassification& c = s.classification;
    int16_t sc = s.scroll;
    // Looked up once for the whole drawing and kept until the end of the function, because
    // ResultEntries refers to it. Whether it is empty also decides the labels, so they change
    // together with the rows.
    Entries entries(s.office);
    wideHeading(3, "CLASSIFICA", c.classified.size(),
                entries.empty() ? "TEMPO       DISTACCO    DAL PRECEDENTE"
                                : "TEMPO       DISTACCO    CLASSE POS DIST.CL. EQUIPAGGIO",
                sc, kMainListRows);
    list(4, kMainListRows, 1, c.classified, sc, ResultEntries{&c, c.precision, entries}, kFinished,
         kColumns);
    int top = 4 + kMainListRows;
    heading(top, kColumnStart[0], "IN PROVA", c.onStage.size(), sc, kCheckListRows);
    heading(top, kColumnStart[1], "TEMPO ILLEGGIBILE", c.unreadable.size(), sc, kCheckListRows);
    heading(top, kColumnStart[2], "TEMPI DIVERSI", c.conflicting.size(), sc, kCheckListRows);
    list(top + 1, kCheckListRows, kColumnStart[0], c.onStage, sc, startEntry, kOnStage);
    list(top + 1, kCheckListRows, kColumnStart[1], c.unreadable, sc, timeEntry, kCheck);
    list(top + 1, kCheckListRows, kColumnStart[2], c.conflicting, sc, timeEntry, kCheck);
    // The bars start at the lower headings here, since the classification above them uses the full
    // width and bars would cut through its text.
    bars(top, top + kCheckListRows);
}

void drawStandings(const BoardScreen& s) {
    const Standings& t = s.standings;
    int16_t sc = s.scroll;
    // The standings put their own counts on row 2 in place of drawCounts, as they belong to no
    // single stage. INCOMPLETE here counts only cars lacking a stage, while the lower heading
    // counts every row listed apart, so the two numbers can differ.
    putText(2, 1,
            Text(" ") + kNotOfficial + "  PROVE " + number(t.stages.size()) + "  CLASSIFICATE " +
                number(t.classified.size()) + "  INCOMPLETE " + number(t.incomplete.size()),
            kColumns, kCounts);
    Entries entries(s.office);
    wideHeading(3, "GENERALE", t.classified.size(),
                entries.empty() ? "TOTALE      DISTACCO    DAL PRECEDENTE"
                                : "TOTALE      DISTACCO    CLASSE POS DIST.CL. EQUIPAGGIO",
                sc, kMainListRows);
    list(4, kMainListRows, 1, t.classified, sc, ResultEntries{nullptr, t.precision, entries},
         kFinished, kColumns);
    int top = 4 + kMainListRows;
    std::vector<Text> apart = apartEntries(t);
    wideHeading(top, "INCOMPLETE", apart.size(), "TOTALE PARZIALE", sc, kCheckListRows);
    // The rows are already texts, built above to be counted for the heading, so the entry function
    // hands them back unchanged.
    list(
        top + 1, kCheckListRows, 1, apart, sc, [](const Text& e) { return e; }, kCheck, kColumns);
}

void drawState(const BoardScreen& s) {
    // When the journal cannot be read its problem takes the whole row, in every view, and neither
    // the reading time nor the late count is shown.
    if (!s.view.readable) {
        putText(24, 1, " " + s.view.problem, kColumns, kProblem);
        return;
    }
    if (s.shown == BoardView::standings) {
        // The latest issue in full, beside the standings that are not it.
        const OfficeIssue& latest = s.office.latest;
        // An issue number of 0 means that nothing is published yet; only a number above 0 has a
        // stamp and a time to show.
        Text issue = latest.number > 0 ? " ULTIMA: " + officeText(latest.stamp) + ", " +
                                             officeText(latest.issuedAt)
                                       : Text(" NESSUNA CLASSIFICA PUBBLICATA");
        putText(24, 1, issue + "  ARCHIVIO " + s.path + "  LETTO ALLE " + clockText(s.readAt),
                kColumns, kPlain);
        return;
    }
    putText(24, 1,
            " ARCHIVIO " + s.path + "  LETTO ALLE " + clockText(s.readAt) + "  FOGLI DELLA PROVA " +
                number(static_cast<size_t>(s.board.sheets)),
            kColumns, kPlain);
    // The cars late on the stage shown, at the row's end in the colour of a late car.
    if (s.board.lateCars > 0) {
        // Written after the row's text and over its end, so a long path cannot hide it. The start
        // column is worked out from the length: " IN RITARDO 3 " is 14 characters and starts at 67
        // on 80 columns, ending exactly at the edge.
        Text late = " IN RITARDO " + number(s.board.lateCars) + " ";
        putText(24, kColumns + 1 - static_cast<int>(late.size()), late,
                static_cast<int>(late.size()), kLate);
    }
}

void drawKeys() {
    Text keys = Text(" ") + static_cast<char>(kLeftArrow) + static_cast<char>(kRightArrow) +
                " PROVA  " + static_cast<char>(kUpArrow) + static_cast<char>(kDownArrow) +
                " PGSU PGGIU SCORRE  TAB VISTA  + - LIMITE  F1 AIUTO  ALT-X FINE";
    putText(25, 1, keys, kColumns, kKeys);
}

}  // namespace

void putText(int row, int column, const Text& text, int width, uint8_t colour) {
    // Writes all width cells, with blanks after the text, so a new text fully covers an older one.
    // Rows and columns count from 1. Only the right edge is checked: cells past kColumns are
    // skipped, but the row and the starting column must already lie on the screen.
    for (int i = 0; i < width && column + i <= kColumns; ++i) {
        uint8_t code = ' ';
        if (static_cast<size_t>(i) < text.size()) {
            // The mark goes in the last cell only when the text is longer than the width: "ABCDE"
            // in 4 cells shows "ABC»", while "ABCD" fits whole.
            code = (i == width - 1 && text.size() > static_cast<size_t>(width)) ? kTooLong
                                                                                : codeAt(text, i);
        }
        screen.cells[row - 1][column + i - 1] = Cell{code, colour};
    }
}

int16_t maxScroll(const BoardScreen& s) {
    const StageBoard& b = s.board;
    const StageClassification& c = s.classification;
    // Kept apart because the two blocks have different numbers of rows, and so different last
    // pages for the same count. The sizes must name the same lists as the drawing of each view, or
    // the end of one could not be reached.
    std::vector<size_t> main, checks;
    switch (s.shown) {
        case BoardView::lists:
            main = {b.onStage.size(), b.finished.size(), b.started.size()};
            checks = {b.finishedWithoutStart.size(), b.unplaced.size(),
                      b.repeated.size() + b.missing.size()};
            break;
        case BoardView::classification:
            main = {c.classified.size()};
            checks = {c.onStage.size(), c.unreadable.size(), c.conflicting.size()};
            break;
        case BoardView::standings:
            main = {s.standings.classified.size()};
            checks = {apartEntries(s.standings).size()};
            break;
    }
    size_t longest = 0;
    // Asking for the largest scroll makes firstShown return the list's last page. The greatest of
    // these is the limit, since the lists share one scroll and the longest must be able to reach
    // its end; 0 means that everything fits.
    for (size_t n : main) longest = std::max(longest, firstShown(n, kMainListRows, 32767));
    for (size_t n : checks) longest = std::max(longest, firstShown(n, kCheckListRows, 32767));
    // Holds the value within int16_t, the type of the scroll, before the cast.
    return static_cast<int16_t>(std::min<size_t>(longest, 32767));
}

void drawBoardScreen(const BoardScreen& s) {
    // Nothing clears the screen first: each view counts on its texts being padded with blanks to
    // cover the one drawn before. The title, the state row and the keys are common to all three
    // views, and only what lies between them depends on the view.
    drawTitle();
    switch (s.shown) {
        case BoardView::lists:
            drawCounts(s);
            drawLists(s);
            break;
        case BoardView::classification:
            drawCounts(s);
            drawClassification(s);
            break;
        case BoardView::standings:
            drawStandings(s);
            break;
    }
    drawState(s);
    drawKeys();
}
