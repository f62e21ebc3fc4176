// Writing a stage's board and the standings as CSV.
#include "board/board_csv.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "board/journal_read.h"
#include "board/stage_time.h"
#include "console/cp437.h"

namespace {

// One field into the row: quoted, inner quotes doubled, neutralised when it
// would begin a formula (a spreadsheet skips the blanks before one).
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    size_t first = text.find_first_not_of(' ');
    if (first != std::string_view::npos &&
        std::string_view("=+-@\t\r").find(text[first]) != std::string_view::npos) {
        out += '\'';
    }
    // Runs of the text as they are, each quote doubled.
    size_t from = 0;
    for (size_t q = text.find('"'); q != std::string_view::npos; q = text.find('"', from)) {
        out.append(text.substr(from, q + 1 - from));
        out += '"';
        from = q + 1;
    }
    out.append(text.substr(from));
    out += '"';
}

// One row, written field by field into the CSV: a number unquoted, a text
// quoted.
struct Row {
    std::string& out;
    bool first = true;

    explicit Row(std::string& o) : out(o) {}
    // A copy would write a second line end into the same CSV when destroyed.
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    // The line ends when the row goes out of scope, so one Row must be gone before the next is
    // begun on the same string.
    ~Row() { out += "\r\n"; }

    // The field separator before every field but the first.
    Row& field() {
        if (!first) out += ',';
        first = false;
        return *this;
    }
    Row& none() { return field(); }
    Row& text(std::string_view utf8) {
        appendQuoted(field().out, utf8);
        return *this;
    }
    // A received text, in UTF-8 (printable ASCII is its own code).
    Row& received(const Text& t) {
        bool ascii = std::all_of(t.begin(), t.end(), [](char c) { return c >= 32 && c < 127; });
        appendQuoted(field().out, ascii ? std::string_view(t) : cp437Display(t, true));
        return *this;
    }
    Row& number(int64_t n) {
        char buf[24];
        field().out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
        return *this;
    }
    Row& number(const std::optional<int64_t>& n) { return n ? number(*n) : none(); }
    Row& seconds(int64_t hundredths) {
        field().out += secondsText(hundredths);
        return *this;
    }
    Row& seconds(const std::optional<int64_t>& hundredths) {
        return hundredths ? seconds(*hundredths) : none();
    }
    // A received number text: the number when it is one as a control
    // writes it (" 3", "-2"), else the text.
    Row& numberOrText(const Text& t) {
        std::optional<int64_t> n = controlNumber(t);
        return n ? number(*n) : received(t);
    }
    Row& dateTime(int64_t t) { return text(dateTimeText(t)); }
    // A field written already.
    Row& written(std::string_view field) {
        this->field().out.append(field);
        return *this;
    }
};

void addHeader(std::string& out, std::initializer_list<const char*> names) {
    Row row(out);
    for (const char* n : names) row.text(n);
}

// A stage's CSV as it is written: its rows, and what every row has alike.
struct StageRows {
    const Entries& entries;
    std::string text;
    std::string stage;  // the stage's field
};

// What a row of a stage has beside its line, where its state has it.
struct LineExtras {
    std::optional<int64_t> position;
    std::optional<int64_t> seconds;  // the time as classified; else the typed one
    std::optional<int64_t> gap;      // to the leader
    std::optional<int64_t> minutes;  // on the stage
    std::optional<int64_t> classPosition;
    std::optional<int64_t> classGap;  // to the class's leader
};

// DA VEDERE: "NUMERO" for a car text that is no plain car number.
const char* lookFor(const Text& car) {
    return namesCar(car) && !plainCarNumber(car) ? "NUMERO" : "";
}

// The crew and class of a car, where the entry list gives them.
void addCrew(Row& row, const OfficeEntry* e) {
    row.text(e ? e->driver : "").text(e ? e->codriver : "").text(e ? e->carClass : "");
}

// A line of the board.
void addLine(StageRows& out, const char* state, const BoardLine& l,
             const LineExtras& x = LineExtras{}) {
    Row row(out.text);
    row.written(out.stage).text(state).number(x.position).received(l.car).received(l.time);
    row.seconds(x.seconds ? x.seconds : readStageTime(l.time)).seconds(x.gap);
    row.numberOrText(l.sheetNumber);
    row.received(l.sender).number(l.position).dateTime(l.arrived).number(x.minutes);
    row.text(lookFor(l.car));
    addCrew(row, out.entries.of(l));
    row.text("").number(x.classPosition).seconds(x.classGap);
}

// A row of the stage that is not a line: the stage's mark, a control's
// missing sheets, a decision of the office.
struct StageRow {
    const char* state;
    Text car;
    std::string what;  // UTF-8
    std::optional<int64_t> seconds;
    Text sheets;
    Text sender;
    std::string reason;  // UTF-8
};

void addStageRow(StageRows& out, const StageRow& r) {
    Row row(out.text);
    row.written(out.stage).text(r.state).none().received(r.car).text(r.what);
    row.seconds(r.seconds).none();
    if (r.sheets.empty()) {
        row.none();
    } else {
        row.received(r.sheets);
    }
    row.received(r.sender).none().text("").none().text("");
    addCrew(row, out.entries.of(r.car));
    row.text(r.reason).none().none();
}

const char* finishState(const BoardLine& l) {
    return l.noStart ? "ARRIVATO SENZA PARTENZA" : "ARRIVATO";
}

}  // namespace

std::string csvField(const std::string& text) {
    std::string out;
    appendQuoted(out, text);
    return out;
}

std::string stageCsv(const StageBoard& board, const StageClassification& c, const Office& office) {
    return stageCsv(board, c, Entries(office));
}

std::string stageCsv(const StageBoard& board, const StageClassification& c,
                     const Entries& entries) {
    StageRows out{entries, {}, {}};
    out.text.reserve((board.finished.size() + board.started.size() + board.onStage.size()) * 112);
    Row(out.stage).numberOrText(board.stage);
    out.stage.resize(out.stage.size() - 2);  // the field alone, without the end of a row
    addHeader(out.text,
              {"PROVA", "STATO", "POSIZIONE", "AUTO", "TEMPO", "SECONDI", "DISTACCO", "FOGLIO",
               "MITTENTE", "RIGA", "ARRIVO FOGLIO", "MINUTI", "DA VEDERE", "PILOTA", "NAVIGATORE",
               "CLASSE", "MOTIVO", "POSIZIONE CLASSE", "DISTACCO CLASSE"});
    if (board.cancelled || board.clear()) {
        addStageRow(out, {board.cancelled ? "ANNULLATA" : "PROVA LIBERA", "", "", {}, "", "", ""});
    }
    for (const ClassifiedCar& e : c.classified) {
        LineExtras x{.position = e.position, .seconds = e.hundredths, .gap = e.gapLeader};
        if (e.classPosition > 0) {
            x.classPosition = e.classPosition;
            x.classGap = e.classGap;
        }
        addLine(out, finishState(e.line), e.line, x);
    }
    for (const BoardLine& l : c.again) addLine(out, "ARRIVATO ANCORA", l);
    for (const BoardLine& l : c.conflicting) addLine(out, "TEMPI DIVERSI", l);
    for (const BoardLine& l : c.unreadable) addLine(out, "TEMPO ILLEGGIBILE", l);
    for (const OnStageCar& o : board.onStage) {
        const char* state = o.retired ? "RITIRATA" : o.late ? "IN RITARDO" : "IN PROVA";
        addLine(out, state, o.start, LineExtras{.minutes = o.minutes});
    }
    for (const BoardLine& s : board.started) addLine(out, "PARTITO", s);
    for (const BoardLine& u : board.unplaced) addLine(out, "RIGA NON ATTRIBUITA", u);
    for (const MissingSheets& m : board.missing) {
        const char* state =
            m.kind == SheetKind::start ? "FOGLI MANCANTI PARTENZA" : "FOGLI MANCANTI ARRIVO";
        addStageRow(out, {state, "", "", {}, missingText(m), m.sender, ""});
    }
    for (const Decided& d : c.decided) {
        std::optional<int64_t> seconds;
        if (d.kind != Decided::Kind::status) seconds = d.hundredths;
        addStageRow(out,
                    {"DECISIONE", d.car, decidedText(d, c.precision), seconds, "", "", d.reason});
    }
    return std::move(out.text);
}

namespace {

// The class and crew of a car of the standings, and what the office put on
// it: its penalty and the reason.
struct StandingExtras {
    const StandingCar* car = nullptr;
    std::optional<int64_t> penalty;
    std::string reason;
};

void addStandingExtras(Row& row, const Entries& entries, const Text& car, const StandingExtras& x) {
    const OfficeEntry* e = entries.of(car);
    row.text(e ? e->carClass : "");
    if (x.car && x.car->classPosition > 0) {
        row.number(x.car->classPosition).seconds(x.car->classGap);
    } else {
        row.none().none();
    }
    row.text(e ? e->driver : "").text(e ? e->codriver : "").seconds(x.penalty).text(x.reason);
}

}  // namespace

std::string standingsCsv(const Standings& s, const Office& office) {
    std::string out;
    out.reserve((s.classified.size() + s.incomplete.size()) * 128);
    addHeader(out, {"STATO", "POSIZIONE", "AUTO", "TEMPO", "SECONDI", "DISTACCO", "PROVE",
                    "PROVE MANCANTI", "DA VEDERE", "CLASSE", "POSIZIONE CLASSE", "DISTACCO CLASSE",
                    "PILOTA", "NAVIGATORE", "PENALITA", "MOTIVO"});
    Entries entries(office);
    int64_t stages = static_cast<int64_t>(s.stages.size());
    for (const StandingCar& e : s.classified) {
        Row row(out);
        row.text("CLASSIFICATO").number(e.position).received(e.car);
        row.text(durationText(e.total, s.precision));
        row.seconds(e.total).seconds(e.gapLeader).number(stages).text("").text(lookFor(e.car));
        std::optional<int64_t> penalty;
        if (e.penalty != 0) penalty = e.penalty;
        addStandingExtras(row, entries, e.car, {&e, penalty, ""});
    }
    for (const IncompleteCar& e : s.incomplete) {
        Text lacking;
        for (const Text& stage : e.lacking) {
            if (!lacking.empty()) lacking += ", ";
            lacking += stage.substr(stage.size() > 1 && stage[0] == ' ' ? 1 : 0);
        }
        Row row(out);
        row.text("INCOMPLETO").none().received(e.car).text(durationText(e.total, s.precision));
        row.seconds(e.total).none().number(stages - static_cast<int64_t>(e.lacking.size()));
        row.received(lacking).text(lookFor(e.car));
        addStandingExtras(row, entries, e.car, {});
    }
    for (const CarApart& e : s.apart) {
        Row row(out);
        row.text(statusText(e.status)).none().received(e.car).text("").none().none().none();
        row.received(e.stage).text(lookFor(e.car));
        addStandingExtras(row, entries, e.car, {nullptr, std::nullopt, e.reason});
    }
    for (const Text& car : s.notEntered) {
        Row row(out);
        row.text("NON ISCRITTA").none().received(car).text("").none().none().none().text("");
        row.text(lookFor(car));
        addStandingExtras(row, entries, car, {});
    }
    for (const Decided& d : s.decided) {
        Row row(out);
        row.text("DECISIONE").none().received(d.car).text(decidedText(d, s.precision));
        row.none().none().none().text("").text(lookFor(d.car));
        addStandingExtras(row, entries, d.car, {nullptr, d.hundredths, d.reason});
    }
    return out;
}
