// Writing a stage's board and the standings as CSV.
#include "board/board_csv.h"

#include <initializer_list>
#include <string_view>
#include <vector>

#include "board/stage_time.h"
#include "console/cp437.h"

namespace {

// A field as it goes into a row: a number unquoted, a text quoted.
struct Field {
    std::string text;
    bool number = false;
};

Field text(const std::string& utf8) {
    return {utf8, false};
}

Field received(const Text& t) {
    // Printable ASCII is its own glyph.
    for (char c : t) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) {
            return {cp437Display(t, true), false};
        }
    }
    return {t, false};
}

Field number(int64_t n) {
    return {std::to_string(n), true};
}

Field none() {
    return {"", true};
}

// A received number text: the number without its sign position when it is
// one as a control writes it (" 3", "-2"), else the text.
Field numberOrText(const Text& t) {
    size_t i = t.size() > 0 && (t[0] == ' ' || t[0] == '-') ? 1 : 0;
    bool digits = i < t.size() && t.size() - i <= 6;
    for (size_t k = i; digits && k < t.size(); ++k) digits = t[k] >= '0' && t[k] <= '9';
    if (!digits) return received(t);
    return {(t[0] == '-' ? "-" : "") + std::string(t.substr(i)), true};
}

Field seconds(const Text& time) {
    std::optional<int64_t> t = readStageTime(time);
    return t ? Field{secondsText(*t), true} : none();
}

// One field into the row: quoted, inner quotes doubled, neutralised when it
// would begin a formula.
void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) {
        out += '\'';
    }
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

template <typename Fields>
void addFields(std::string& out, const Fields& fields) {
    bool first = true;
    for (const Field& f : fields) {
        if (!first) out += ',';
        first = false;
        if (f.number) {
            out += f.text;
        } else {
            appendQuoted(out, f.text);
        }
    }
    out += "\r\n";
}

void addRow(std::string& out, const std::vector<Field>& fields) {
    addFields(out, fields);
}

void addRow(std::string& out, std::initializer_list<Field> fields) {
    addFields(out, fields);
}

void addHeader(std::string& out, const std::vector<const char*>& names) {
    std::vector<Field> fields;
    for (const char* n : names) fields.push_back(text(n));
    addRow(out, fields);
}

void addLine(std::string& out, const StageBoard& board, const char* state, const BoardLine& l,
             Field position = none(), Field gap = none(), Field minutes = none()) {
    addRow(out, {numberOrText(board.stage), text(state), position, received(l.car),
                 received(l.time), seconds(l.time), gap, numberOrText(l.sheetNumber),
                 received(l.sender), number(l.position), text(dateTimeText(l.arrived)), minutes,
                 text(namesCar(l.car) && !plainCarNumber(l.car) ? "NUMERO" : "")});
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
        addLine(out, board, finishState(e.line), e.line, number(e.position),
                {secondsText(e.gapLeader), true});
    }
    for (const BoardLine& l : c.again) addLine(out, board, "ARRIVATO ANCORA", l);
    for (const BoardLine& l : c.conflicting) addLine(out, board, "TEMPI DIVERSI", l);
    for (const BoardLine& l : c.unreadable) addLine(out, board, "TEMPO ILLEGGIBILE", l);
    for (const OnStageCar& o : board.onStage) {
        addLine(out, board, "IN PROVA", o.start, none(), none(), number(o.minutes));
    }
    for (const BoardLine& s : board.started) addLine(out, board, "PARTITO", s);
    for (const BoardLine& u : board.unplaced) addLine(out, board, "RIGA NON ATTRIBUITA", u);
    for (const MissingSheets& m : board.missing) {
        addRow(out, {numberOrText(board.stage),
                     text(m.kind == SheetKind::start ? "FOGLI MANCANTI PARTENZA"
                                                     : "FOGLI MANCANTI ARRIVO"),
                     none(), text(""), text(""), none(), none(), received(missingText(m)),
                     received(m.sender), none(), text(""), none(), text("")});
    }
    return out;
}

std::string standingsCsv(const Standings& s) {
    std::string out;
    addHeader(out, {"STATO", "POSIZIONE", "AUTO", "TEMPO", "SECONDI", "DISTACCO", "PROVE",
                    "PROVE MANCANTI", "DA VEDERE"});
    int64_t stages = static_cast<int64_t>(s.stages.size());
    for (const StandingCar& e : s.classified) {
        addRow(out, {text("CLASSIFICATO"),
                     number(e.position),
                     received(e.car),
                     text(durationText(e.total)),
                     {secondsText(e.total), true},
                     {secondsText(e.gapLeader), true},
                     number(stages),
                     text(""),
                     text(plainCarNumber(e.car) ? "" : "NUMERO")});
    }
    for (const IncompleteCar& e : s.incomplete) {
        Text lacking;
        for (const Text& stage : e.lacking) {
            if (!lacking.empty()) lacking += ", ";
            lacking += stage.substr(stage.size() > 1 && stage[0] == ' ' ? 1 : 0);
        }
        addRow(out, {text("INCOMPLETO"),
                     none(),
                     received(e.car),
                     text(durationText(e.total)),
                     {secondsText(e.total), true},
                     none(),
                     number(stages - static_cast<int64_t>(e.lacking.size())),
                     received(lacking),
                     text(plainCarNumber(e.car) ? "" : "NUMERO")});
    }
    return out;
}
