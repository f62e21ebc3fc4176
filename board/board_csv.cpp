// Writing a stage's board and the standings as CSV.
#include "board/board_csv.h"

#include <charconv>
#include <initializer_list>
#include <optional>
#include <string_view>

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

bool printableAscii(const Text& t) {
    for (char c : t) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127)
            return false;
    }
    return true;
}

// One row, written field by field into the CSV: a number unquoted, a text
// quoted.
struct Row {
    std::string& out;
    bool first = true;

    explicit Row(std::string& o) : out(o) {}
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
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
    // A received text, in UTF-8.
    Row& received(const Text& t) {
        field();
        if (printableAscii(t)) {
            appendQuoted(out, t);  // printable ASCII is its own glyph
        } else {
            appendQuoted(out, cp437Display(t, true));
        }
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
    // A received number text: the number without its sign position when it
    // is one as a control writes it (" 3", "-2"), else the text.
    Row& numberOrText(const Text& t) {
        size_t i = t.size() > 0 && (t[0] == ' ' || t[0] == '-') ? 1 : 0;
        bool digits = i < t.size() && t.size() - i <= 6;
        for (size_t k = i; digits && k < t.size(); ++k) digits = t[k] >= '0' && t[k] <= '9';
        if (!digits) return received(t);
        field();
        if (t[0] == '-') out += '-';
        out.append(t, i);
        return *this;
    }
    Row& dateTime(int64_t t) {
        std::string when;
        appendDateTimeText(when, t);
        return text(when);
    }
};

void addHeader(std::string& out, std::initializer_list<const char*> names) {
    Row row(out);
    for (const char* n : names) row.text(n);
}

// A line of the board: position, gap to the leader (hundredths) and minutes
// on the stage where the state has them.
void addLine(std::string& out, const StageBoard& board, const char* state, const BoardLine& l,
             std::optional<int64_t> position = std::nullopt,
             std::optional<int64_t> gap = std::nullopt,
             std::optional<int64_t> minutes = std::nullopt) {
    Row row(out);
    row.numberOrText(board.stage).text(state).number(position).received(l.car).received(l.time);
    row.seconds(readStageTime(l.time)).seconds(gap).numberOrText(l.sheetNumber);
    row.received(l.sender).number(l.position).dateTime(l.arrived).number(minutes);
    row.text(namesCar(l.car) && !plainCarNumber(l.car) ? "NUMERO" : "");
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

std::string stageCsv(const StageBoard& board, const StageClassification& c) {
    std::string out;
    out.reserve((board.finished.size() + board.started.size() + board.onStage.size()) * 96);
    addHeader(out, {"PROVA", "STATO", "POSIZIONE", "AUTO", "TEMPO", "SECONDI", "DISTACCO", "FOGLIO",
                    "MITTENTE", "RIGA", "ARRIVO FOGLIO", "MINUTI", "DA VEDERE"});
    for (const ClassifiedCar& e : c.classified) {
        addLine(out, board, finishState(e.line), e.line, e.position, e.gapLeader);
    }
    for (const BoardLine& l : c.again) addLine(out, board, "ARRIVATO ANCORA", l);
    for (const BoardLine& l : c.conflicting) addLine(out, board, "TEMPI DIVERSI", l);
    for (const BoardLine& l : c.unreadable) addLine(out, board, "TEMPO ILLEGGIBILE", l);
    for (const OnStageCar& o : board.onStage) {
        addLine(out, board, "IN PROVA", o.start, std::nullopt, std::nullopt, o.minutes);
    }
    for (const BoardLine& s : board.started) addLine(out, board, "PARTITO", s);
    for (const BoardLine& u : board.unplaced) addLine(out, board, "RIGA NON ATTRIBUITA", u);
    for (const MissingSheets& m : board.missing) {
        Row row(out);
        row.numberOrText(board.stage);
        row.text(m.kind == SheetKind::start ? "FOGLI MANCANTI PARTENZA" : "FOGLI MANCANTI ARRIVO");
        row.none().text("").text("").none().none().received(missingText(m)).received(m.sender);
        row.none().text("").none().text("");
    }
    return out;
}

std::string standingsCsv(const Standings& s) {
    std::string out;
    out.reserve((s.classified.size() + s.incomplete.size()) * 96);
    addHeader(out, {"STATO", "POSIZIONE", "AUTO", "TEMPO", "SECONDI", "DISTACCO", "PROVE",
                    "PROVE MANCANTI", "DA VEDERE"});
    int64_t stages = static_cast<int64_t>(s.stages.size());
    for (const StandingCar& e : s.classified) {
        Row row(out);
        row.text("CLASSIFICATO").number(e.position).received(e.car).text(durationText(e.total));
        row.seconds(e.total).seconds(e.gapLeader).number(stages).text("");
        row.text(plainCarNumber(e.car) ? "" : "NUMERO");
    }
    for (const IncompleteCar& e : s.incomplete) {
        Text lacking;
        for (const Text& stage : e.lacking) {
            if (!lacking.empty()) lacking += ", ";
            lacking += stage.substr(stage.size() > 1 && stage[0] == ' ' ? 1 : 0);
        }
        Row row(out);
        row.text("INCOMPLETO").none().received(e.car).text(durationText(e.total));
        row.seconds(e.total).none().number(stages - static_cast<int64_t>(e.lacking.size()));
        row.received(lacking).text(plainCarNumber(e.car) ? "" : "NUMERO");
    }
    return out;
}
