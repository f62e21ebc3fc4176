// Writing the board's page: one section per stage with the three main lists
// (on the stage, finished, started) and the three lists of what needs a look
// (finished without start, lines without a car, sheets that came again).
#include "board/board_page.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "board/board_options.h"
#include "board/results.h"
#include "board/stage_time.h"
#include "console/cp437.h"

namespace {

const char* const kStyle =
    "body{background:#000;color:#fff;font-family:'DejaVu Sans',sans-serif;"
    "font-size:max(16px,2.1vw);margin:0 1vw}"
    "header{background:#0000aa;padding:.2em .5em;display:flex;flex-wrap:wrap;"
    "justify-content:space-between;align-items:baseline}"
    "h1{font-size:1.3em;margin:0}"
    "nav{margin:.3em 0}nav a{color:#ff5;margin-right:1em;text-decoration:none}"
    "nav a.scelta{background:#ff5;color:#000;padding:0 .3em}"
    "h2{font-size:1.6em;margin:.4em 0 .1em;color:#ff5}"
    ".conti{margin:0 0 .3em;color:#aaa}"
    ".liste{display:grid;grid-template-columns:repeat(3,1fr);gap:1em}"
    ".anomalie{display:grid;grid-template-columns:repeat(3,1fr);gap:1em;font-size:.75em;"
    "margin-top:.5em}"
    "h3{font-size:1em;margin:0;background:#00aaaa;color:#000;padding:0 .3em}"
    "table{border-collapse:collapse;width:100%}"
    "td,th{white-space:pre;text-align:left;padding:0 .3em;vertical-align:top}"
    "th{color:#aaa;font-weight:normal;font-size:.7em}"
    ".auto{font-weight:bold}"
    ".in-prova td{color:#fff}.arrivati td{color:#f55}.partiti td{color:#ff5}"
    ".anomalie td{color:#f5f}"
    ".in-prova tr.fuori-tempo td{background:#a00;color:#fff}"
    ".vuota{color:#555}.problema{color:#f55;font-size:1.3em}"
    ".non-ufficiale{color:#ff5;font-weight:bold;margin:0 0 .2em}"
    ".da-vedere{color:#f5f}.da-vedere a,.conti a{color:#ff5}";

// Appends one character of UTF-8 text, escaped.
void appendEscaped(std::string& out, char c) {
    const char* reference = c == '&'    ? "&amp;"
                            : c == '<'  ? "&lt;"
                            : c == '>'  ? "&gt;"
                            : c == '"'  ? "&quot;"
                            : c == '\'' ? "&#39;"
                                        : nullptr;
    if (reference) {
        out += reference;
    } else {
        out += c;
    }
}

// Appends a received text as HTML: htmlEscape(cp437Display(received, true)),
// without the texts between.
void appendHtml(std::string& out, const Text& received) {
    for (size_t i = 0; i < received.size(); ++i) {
        uint8_t code = codeAt(received, i);
        // Codes below 32 and from 127 up go through the glyph lookup; copied as single bytes,
        // those from 128 up would not be valid UTF-8.
        if (code >= 32 && code < 127) {
            appendEscaped(out, static_cast<char>(code));  // printable ASCII is its own glyph
        } else {
            appendUtf8(out, cp437Glyph(code));  // never one of the escaped characters
        }
    }
}

std::string html(const Text& received) {
    std::string out;
    appendHtml(out, received);
    return out;
}

// The query value that names a stage: a stage as controls write it (" 3")
// by its number ("3"), any other text percent-encoded.
std::string stageQueryValue(const Text& stage) {
    // The leading space is skipped only for a number: " A" is encoded whole as "%20A". A lone
    // space is not skipped and becomes "%20".
    size_t i = stage.size() > 1 && stage[0] == ' ' ? 1 : 0;
    bool number = i < stage.size();
    for (size_t k = i; number && k < stage.size(); ++k) {
        number =
            (stage[k] >= '0' && stage[k] <= '9') || (k == 0 && stage[k] == '-' && stage.size() > 1);
    }
    return number ? std::string(stage.substr(i)) : percentEncode(stage);
}

// Where the page's links lead: the pages crboard --web serves, or the files
// of an export.
struct Links {
    PageLinks style = PageLinks::web;

    // These three return plain addresses; the callers put them through htmlEscape before writing
    // them into an href.
    std::string front() const { return style == PageLinks::web ? "/" : "index.html"; }
    // journalPage compares the asked stage with the same kStandingsName, so the web link and the
    // test there must keep using one constant.
    std::string standings() const {
        return style == PageLinks::web ? "/?prova=" + std::string(kStandingsName) : "totale.html";
    }
    std::string stage(const Text& s) const {
        return style == PageLinks::web ? "/?prova=" + stageQueryValue(s) : stageFileName(s);
    }
};

// What the results office gives beside the results: its entry list (the
// crews and classes), its decisions and its latest issue.
struct OfficeShown {
    const Office& office;
    const Entries& entries;
    bool crews() const { return !entries.empty(); }
};

// A sheet by its number, as received: "F.12".
std::string sheetRef(const Text& number) {
    return "F." + html(number);
}

// A sheet's control by its kind and what follows it: "A F.12".
std::string fromControl(SheetKind kind, const std::string& then) {
    return kindLetter(kind) + (" " + then);
}

// "E ALTRE n" below a list cut short.
void moreRows(std::string& out, size_t shown, size_t count, int columns) {
    if (shown >= count) return;
    out += "<tr class=\"altre\"><td colspan=\"" + std::to_string(columns) + "\">E ALTRE " +
           std::to_string(count - shown) + "</td></tr>";
}

// A list as a table, written into the page as it goes: the heading when
// made, the end when it goes. Rows are written cell by cell:
// t.row().car(l.car).text(l.time).sheet(l).end().
struct Table {
    std::string& out;
    size_t count;    // the list's length, in its heading
    size_t columns;  // of the headings
    size_t shown;    // the rows written: "E ALTRE n" follows when fewer than count
    Table(std::string& o, const char* cssClass, const std::string& title, size_t n,
          const std::vector<const char*>& headings)
        : out(o), count(n), columns(headings.size()), shown(n) {
        out += "<div class=\"lista ";
        out += cssClass;
        out += "\"><h3>";
        out += title;
        out += " <span>";
        out += std::to_string(count);
        out += "</span></h3><table><tr>";
        for (const char* h : headings) {
            out += "<th>";
            out += h;
            out += "</th>";
        }
        out += "</tr>";
        if (count == 0) out += "<tr class=\"vuota\"><td>&mdash;</td></tr>";
    }
    ~Table() {
        moreRows(out, shown, count, static_cast<int>(columns));
        out += "</table></div>";
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // How many of the `rows` given to write: at most `most`, the table
    // ending with "E ALTRE n" when that is fewer than count.
    size_t upTo(size_t most, size_t rows) {
        shown = std::min(most, rows);
        return shown;
    }

    // Begins a row, of the class rowClass when there is one.
    Table& row(const char* rowClass = nullptr) {
        if (rowClass) {
            out += "<tr class=\"";
            out += rowClass;
            out += "\">";
        } else {
            out += "<tr>";
        }
        return *this;
    }
    // Ends the row.
    void end() { out += "</tr>"; }

    // A cell whose content the caller appends to out, then closes.
    Table& open() {
        out += "<td>";
        return *this;
    }
    Table& close() {
        out += "</td>";
        return *this;
    }

    // The car's cell: as received.
    Table& car(const Text& c) {
        out += "<td class=\"auto\">";
        appendHtml(out, c);
        return close();
    }
    // The car's cell of a result: as received, flagged when it is no plain
    // car number.
    Table& resultCar(const Text& c) {
        out += "<td class=\"auto\">";
        appendHtml(out, c);
        if (!plainCarNumber(c)) out += " <span class=\"da-vedere\">?</span>";
        return close();
    }
    // A cell of HTML made already.
    Table& cell(const std::string& html) {
        open();
        out += html;
        return close();
    }
    // A received text.
    Table& text(const Text& received) { return cell(html(received)); }
    // A text of the results office's, already UTF-8.
    Table& utf8(const std::string& text) { return cell(htmlEscape(text)); }
    Table& number(int64_t n) { return cell(std::to_string(n)); }
    Table& clock(int64_t t) { return cell(clockText(t)); }
    Table& duration(int64_t hundredths, Precision p) { return cell(durationText(hundredths, p)); }
    // A gap to a car ahead; empty for the leader.
    Table& gap(bool leader, int64_t hundredths, Precision p) {
        return cell(leader ? std::string() : "+" + durationText(hundredths, p));
    }
    // A car's class and its place in it, in one cell ("A 2"); empty for a
    // car without a class.
    Table& carClass(const Text& utf8Class, int32_t place) {
        return cell(utf8Class.empty() ? std::string()
                                      : htmlEscape(utf8Class) + " " + std::to_string(place));
    }
    // The sheet a line came on.
    Table& sheet(const BoardLine& l) { return cell(sheetRef(l.sheetNumber)); }
};

// The cars on the stage, late first, then longest first, the retired last:
// the first `most` of `cars`, of `count` in all.
void onStageTable(std::string& out, const std::vector<OnStageCar>& cars, size_t count,
                  size_t most) {
    Table t(out, "in-prova", "IN PROVA", count, {"AUTO", "MIN", "PARTENZA"});
    for (size_t i = 0; i < t.upTo(most, cars.size()); ++i) {
        const OnStageCar& c = cars[i];
        t.row(c.late ? "fuori-tempo" : nullptr).car(c.start.car);
        t.cell(c.retired ? std::string("RITIRATA")
                         : std::to_string(c.minutes) + "&prime;" + (c.late ? " IN RITARDO" : ""));
        t.clock(c.start.arrived).end();
    }
}

// The stage's heading and its counts of cars; a stage cancelled by the
// office, or clear, says so.
void sectionHead(std::string& out, const Text& stage, size_t started, size_t finished,
                 size_t onStage, int32_t sheets, bool cancelled, bool clear) {
    out += "<section class=\"prova\" data-prova=\"" + html(stage) + "\"><h2>PROVA " + html(stage) +
           (cancelled ? " &middot; ANNULLATA" : "") + (clear ? " &middot; PROVA LIBERA" : "") +
           "</h2><p class=\"conti\">PARTITI " + std::to_string(started) + " &middot; ARRIVATI " +
           std::to_string(finished) + " &middot; IN PROVA " + std::to_string(onStage) +
           " &middot; FOGLI " + std::to_string(sheets) + "</p>";
}

// The time of a classified car, with what the office did to it and whether
// it needs a look.
void classifiedTime(std::string& out, const ClassifiedCar& e, Precision precision) {
    out += durationText(e.hundredths, precision);
    if (e.penalty != 0) out += " (PENALIT&Agrave; " + durationText(e.penalty, precision) + ")";
    if (e.corrected) out += " <span class=\"da-vedere\">CORRETTO</span>";
    if (e.doubtful) out += " <span class=\"da-vedere\">DA VERIFICARE</span>";
    if (e.line.noStart) out += " <span class=\"da-vedere\">SENZA PARTENZA</span>";
}

// The classification of a stage: the first `most` of `cars`, of `count` in
// all; the leaders alone when `leaders`.
void classificationTable(std::string& out, const std::vector<ClassifiedCar>& cars, size_t count,
                         size_t most, bool leaders, Precision precision, const OfficeShown& o) {
    size_t shown = std::min(most, cars.size());
    std::vector<const char*> headings = {"POS", "AUTO", "TEMPO", "DISTACCO", "DAL PRECEDENTE"};
    if (o.crews()) headings.insert(headings.end(), {"CLASSE", "DISTACCO CLASSE", "EQUIPAGGIO"});
    Table t(out, "classifica", leaders ? "IN TESTA" : "CLASSIFICA", count, headings);
    for (size_t i = 0; i < shown; ++i) {
        const ClassifiedCar& e = cars[i];
        bool first = e.position == 1;
        t.row().number(e.position).resultCar(e.car).open();
        classifiedTime(out, e, precision);
        t.close().gap(first, e.gapLeader, precision).gap(first, e.gapAhead, precision);
        if (o.crews()) {
            const OfficeEntry* entry = o.entries.of(e.car);
            t.carClass(e.carClass, e.classPosition)
                .gap(e.classPosition <= 1, e.classGap, precision);
            t.utf8(entry ? crewText(*entry) : std::string());
        }
        t.end();
    }
    if (!leaders) moreRows(out, shown, count, static_cast<int>(headings.size()));
}

// The office's decisions bearing on a stage or on the standings, with their
// reasons; nothing when there are none.
void decisionsTable(std::string& out, const std::vector<Decided>& decided, Precision precision) {
    if (decided.empty()) return;
    Table t(out, "decisioni", "DECISIONI", decided.size(), {"AUTO", "DECISIONE", "MOTIVO"});
    for (const Decided& d : decided) {
        t.row().resultCar(d.car).utf8(decidedText(d, precision)).utf8(d.reason).end();
    }
}

// The live classification is not the office's: said above it, with the
// latest issue.
void notOfficial(std::string& out, const OfficeShown& o) {
    out += "<p class=\"non-ufficiale\">";
    out += kNotOfficial;
    out += " &middot; ";
    out += htmlEscape(latestIssueText(o.office.latest));
    out += "</p>";
}

// Every stage on one page: its leaders, the cars on it, and how much needs a
// look; the stage's own page has the rest.
void stageSummary(std::string& out, const StageSummary& s, const Links& links,
                  const OfficeShown& o) {
    sectionHead(out, s.stage, s.startedCars, s.finishedCars, s.onStage, s.sheets, s.cancelled,
                s.clear);
    out += "<div class=\"liste\">";
    classificationTable(out, s.leaders, s.classified, kLeadersShown, true, s.precision, o);
    onStageTable(out, s.firstOnStage, s.onStageListed, kOnStageShown);
    size_t checks =
        s.finishedWithoutStart + s.unplaced + s.repeated + s.missing + s.unreadable + s.conflicting;
    out += std::string("<p class=\"") + (checks ? "da-vedere" : "conti") +
           "\">ARRIVATI SENZA PARTENZA " + std::to_string(s.finishedWithoutStart) +
           "<br>TEMPI ILLEGGIBILI " + std::to_string(s.unreadable) + "<br>TEMPI DIVERSI " +
           std::to_string(s.conflicting) + "<br>RIGHE NON ATTRIBUITE " +
           std::to_string(s.unplaced) + "<br>FOGLI RIPETUTI " + std::to_string(s.repeated) +
           "<br>CONTROLLI CON FOGLI MANCANTI " + std::to_string(s.missing) + "<br><a href=\"" +
           htmlEscape(links.stage(s.stage)) + "\">TUTTA LA PROVA " + html(s.stage) + "</a></p>";
    out += "</div></section>";
}

// The classified cars of the standings, the first `most`.
void standingsTable(std::string& out, const Standings& s, size_t most, const OfficeShown& o) {
    std::vector<const char*> headings = {"POS",      "AUTO",           "TOTALE",
                                         "DISTACCO", "DAL PRECEDENTE", "CLASSE"};
    if (o.crews()) headings.insert(headings.end(), {"DISTACCO CLASSE", "EQUIPAGGIO"});
    Table t(out, "totale", "GENERALE", s.classified.size(), headings);
    for (size_t i = 0; i < t.upTo(most, s.classified.size()); ++i) {
        const StandingCar& e = s.classified[i];
        bool first = e.position == 1;
        t.row().number(e.position).resultCar(e.car).open();
        out += durationText(e.total, s.precision);
        if (e.penalty != 0)
            out += " (PENALIT&Agrave; " + durationText(e.penalty, s.precision) + ")";
        t.close().gap(first, e.gapLeader, s.precision).gap(first, e.gapAhead, s.precision);
        t.carClass(e.carClass, e.classPosition);
        if (o.crews()) {
            const OfficeEntry* entry = o.entries.of(e.car);
            t.gap(e.classPosition <= 1, e.classGap, s.precision);
            t.utf8(entry ? crewText(*entry) : std::string());
        }
        t.end();
    }
}

// The cars of the standings listed apart, the first `most` of each list:
// those lacking a stage, those with a status, those not entered.
void apartTables(std::string& out, const Standings& s, size_t most) {
    {
        Table t(out, "incomplete", "INCOMPLETE", s.incomplete.size(),
                {"AUTO", "PARZIALE", "PROVE MANCANTI"});
        for (size_t i = 0; i < t.upTo(most, s.incomplete.size()); ++i) {
            const IncompleteCar& e = s.incomplete[i];
            t.row().resultCar(e.car).duration(e.total, s.precision).open();
            for (size_t k = 0; k < e.lacking.size(); ++k) {
                if (k > 0) out += ',';
                appendHtml(out, e.lacking[k]);
            }
            t.close().end();
        }
    }
    if (!s.apart.empty()) {
        Table t(out, "fuori-classifica", "FUORI CLASSIFICA", s.apart.size(),
                {"AUTO", "STATO", "PROVA", "MOTIVO"});
        for (size_t i = 0; i < t.upTo(most, s.apart.size()); ++i) {
            const CarApart& e = s.apart[i];
            t.row().resultCar(e.car).cell(statusText(e.status)).text(e.stage).utf8(e.reason).end();
        }
    }
    if (!s.notEntered.empty()) {
        Table t(out, "non-iscritte", "NON ISCRITTE", s.notEntered.size(), {"AUTO"});
        for (size_t i = 0; i < t.upTo(most, s.notEntered.size()); ++i) {
            t.row().resultCar(s.notEntered[i]).end();
        }
    }
}

// The overall standings: the first `most` classified cars and cars apart.
void standingsSection(std::string& out, const Standings& s, size_t most, const Links& links,
                      const OfficeShown& o) {
    out += "<section class=\"generale\"><h2>CLASSIFICA GENERALE</h2>";
    notOfficial(out, o);
    out += "<p class=\"conti\">PROVE " + std::to_string(s.stages.size()) +
           " &middot; CLASSIFICATE " + std::to_string(s.classified.size()) +
           " &middot; INCOMPLETE " + std::to_string(s.incomplete.size()) +
           "</p><div class=\"liste\">";
    standingsTable(out, s, most, o);
    apartTables(out, s, most);
    decisionsTable(out, s.decided, s.precision);
    out += "</div>";
    if (most < s.classified.size() || most < s.incomplete.size() || most < s.apart.size() ||
        most < s.notEntered.size()) {
        out += "<p class=\"conti\"><a href=\"" + htmlEscape(links.standings()) +
               "\">TUTTA LA CLASSIFICA GENERALE</a></p>";
    }
    out += "</section>";
}

// A list of lines (car, time, sheet) as a table, up to kPageRows rows.
void linesTable(std::string& out, const char* cssClass, const char* title,
                const std::vector<BoardLine>& lines) {
    Table t(out, cssClass, title, lines.size(), {"AUTO", "TEMPO", "FOGLIO"});
    for (size_t i = 0; i < t.upTo(kPageRows, lines.size()); ++i) {
        t.row().car(lines[i].car).text(lines[i].time).sheet(lines[i]).end();
    }
}

// The stage's three main lists.
void mainLists(std::string& out, const StageBoard& b) {
    onStageTable(out, b.onStage, b.onStage.size(), kPageRows);
    linesTable(out, "arrivati", "ARRIVATI", b.finished);
    Table t(out, "partiti", "PARTITI", b.started.size(), {"AUTO", "ORA", "FOGLIO"});
    for (size_t i = 0; i < t.upTo(kPageRows, b.started.size()); ++i) {
        const BoardLine& l = b.started[i];
        t.row().car(l.car).clock(l.arrived).sheet(l).end();
    }
}

void unplacedTable(std::string& out, const std::vector<BoardLine>& lines) {
    Table t(out, "non-attribuite", "RIGHE NON ATTRIBUITE", lines.size(),
            {"FOGLIO", "RIGA", "AUTO", "TEMPO"});
    for (size_t i = 0; i < t.upTo(kPageRows, lines.size()); ++i) {
        const BoardLine& l = lines[i];
        t.row().cell(fromControl(l.kind, sheetRef(l.sheetNumber) + " " + html(l.sender)));
        t.number(l.position).text(l.car).text(l.time).end();
    }
}

void sheetTables(std::string& out, const StageBoard& b) {
    {
        Table t(out, "mancanti", "FOGLI MANCANTI", b.missing.size(), {"DA", "FOGLI"});
        for (const MissingSheets& m : b.missing) {
            t.row().cell(fromControl(m.kind, html(m.sender))).text(missingText(m)).end();
        }
    }
    Table t(out, "ripetuti", "FOGLI RIPETUTI", b.repeated.size(), {"FOGLIO", "DA", "VOLTE"});
    for (size_t i = 0; i < t.upTo(kPageRows, b.repeated.size()); ++i) {
        const RepeatedSheet& r = b.repeated[i];
        t.row().cell(fromControl(r.kind, sheetRef(r.sheetNumber))).text(r.sender);
        t.cell(r.numberReused
                   ? std::string("NUMERO GI&Agrave; USATO, RIGHE DIVERSE")
                   : std::to_string(r.repeats + 1) + " (ULTIMO " + clockText(r.lastArrived) + ")")
            .end();
    }
}

void stageSection(std::string& out, const StageBoard& b, const StageClassification& c,
                  const OfficeShown& o) {
    sectionHead(out, b.stage, b.startedCars, b.finishedCars, b.carsOnStage, b.sheets, b.cancelled,
                b.clear());
    notOfficial(out, o);
    out += "<div class=\"classifica-prova\">";
    classificationTable(out, c.classified, c.classified.size(), kPageRows, false, c.precision, o);
    decisionsTable(out, c.decided, c.precision);
    out += "</div><div class=\"liste\">";
    mainLists(out, b);
    out += "</div><div class=\"anomalie\">";
    linesTable(out, "senza-partenza", "ARRIVATI SENZA PARTENZA", b.finishedWithoutStart);
    unplacedTable(out, b.unplaced);
    linesTable(out, "illeggibili", "TEMPI ILLEGGIBILI", c.unreadable);
    linesTable(out, "diversi", "TEMPI DIVERSI", c.conflicting);
    sheetTables(out, b);
    out += "</div></section>";
}

void navigation(std::string& out, const JournalView& view, const Text* selected, bool standings,
                const Links& links) {
    bool front = !selected && !standings;
    out += "<nav><a href=\"" + htmlEscape(links.front()) + "\"" +
           (front ? " class=\"scelta\"" : "") + ">TUTTE</a><a href=\"" +
           htmlEscape(links.standings()) + "\"" + (standings ? " class=\"scelta\"" : "") +
           ">GENERALE</a>";
    for (const Text& s : view.stages) {
        bool chosen = selected && *selected == s;
        out += "<a href=\"" + htmlEscape(links.stage(s)) + "\"" +
               (chosen ? " class=\"scelta\"" : "") + ">PROVA " + html(s) + "</a>";
    }
    out += "</nav>";
}

// The page's head, refreshing itself, and its header with the time and the
// limit.
std::string pageHead(int64_t now, int32_t limitMinutes) {
    return "<!DOCTYPE html><html lang=\"it\"><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"refresh\" content=\"" +
           std::to_string(kPageRefreshSeconds) +
           "\"><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
           "<title>TABELLONE - RILIEVO CRONOMETRIA CORSE</title><style>" +
           kStyle +
           "</style></head><body><header><h1>RILIEVO CRONOMETRIA CORSE &mdash; TABELLONE</h1>"
           "<span class=\"ora\">ORE " +
           clockText(now) + " &middot; LIMITE " +
           (limitMinutes > 0 ? std::to_string(limitMinutes) + "&prime;" : std::string("NESSUNO")) +
           "</span></header>";
}

const char* const kPageEnd = "</body></html>\n";

// The page when the journal cannot be read: why.
std::string problemPage(const JournalView& view, int64_t now, int32_t limitMinutes) {
    return pageHead(now, limitMinutes) + "<p class=\"problema\">" + html(view.problem) + "</p>" +
           kPageEnd;
}

// The issues the office published, each a link to its PDF.
void publishedSection(std::string& out, const std::vector<PublishedIssue>& published) {
    if (published.empty()) return;
    out += "<section class=\"pubblicate\"><h2>CLASSIFICHE PUBBLICATE</h2><p class=\"conti\">";
    for (const PublishedIssue& p : published) {
        out += "<a href=\"" + htmlEscape(p.file) + "\">" +
               htmlEscape(p.stamp.empty() ? p.file : p.stamp) + "</a>" +
               (p.issuedAt.empty() ? "" : " &middot; " + htmlEscape(p.issuedAt)) + "<br>";
    }
    out += "</p></section>";
}

// A short page saying that the stage asked for is not in the journal, with a
// link back to the front page.
std::string notFoundPage(const std::string& asked, PageLinks style) {
    Links links{style};
    return "<!DOCTYPE html><html lang=\"it\"><head><meta charset=\"utf-8\">"
           "<title>PROVA NON TROVATA</title><style>" +
           std::string(kStyle) + "</style></head><body><p class=\"problema\">PROVA " +
           htmlEscape(cp437Display(asked, true)) + " NON TROVATA</p><p class=\"conti\"><a href=\"" +
           htmlEscape(links.front()) + "\">TORNA AL TABELLONE</a></p>" + kPageEnd;
}

}  // namespace

std::string frontPage(const JournalView& view, const JournalResults& r, int64_t now,
                      int32_t limitMinutes, PageLinks style, const Office& office,
                      const std::vector<PublishedIssue>& published) {
    if (!view.readable) return problemPage(view, now, limitMinutes);
    Links links{style};
    Entries entries(office);
    OfficeShown o{office, entries};
    std::string out = pageHead(now, limitMinutes);
    navigation(out, view, nullptr, false, links);
    if (r.stages.empty()) out += "<p class=\"vuota\">NESSUN FOGLIO RICEVUTO</p>";
    if (!r.standings.stages.empty()) {
        standingsSection(out, r.standings, kStandingsShown, links, o);
    }
    publishedSection(out, published);
    for (const StageSummary& s : r.stages) stageSummary(out, s, links, o);
    out += kPageEnd;
    return out;
}

std::string standingsPage(const JournalView& view, const Standings& standings, int64_t now,
                          int32_t limitMinutes, PageLinks style, const Office& office) {
    if (!view.readable) return problemPage(view, now, limitMinutes);
    Links links{style};
    std::string out = pageHead(now, limitMinutes);
    navigation(out, view, nullptr, true, links);
    Entries entries(office);
    standingsSection(out, standings, kPageRows, links, OfficeShown{office, entries});
    out += kPageEnd;
    return out;
}

std::string stagePage(const JournalView& view, const StageBoard& board,
                      const StageClassification& classification, int64_t now, int32_t limitMinutes,
                      PageLinks style, const Office& office) {
    return stagePage(view, board, classification, now, limitMinutes, style, office,
                     Entries(office));
}

std::string stagePage(const JournalView& view, const StageBoard& board,
                      const StageClassification& classification, int64_t now, int32_t limitMinutes,
                      PageLinks style, const Office& office, const Entries& entries) {
    if (!view.readable) return problemPage(view, now, limitMinutes);
    std::string out = pageHead(now, limitMinutes);
    navigation(out, view, &board.stage, false, Links{style});
    stageSection(out, board, classification, OfficeShown{office, entries});
    out += kPageEnd;
    return out;
}

std::string stageFileName(const Text& stage) {
    std::string v = stageQueryValue(stage);
    // A % appears only when percentEncode met something other than a letter or digit, so without
    // one the value can stand in a file name. Otherwise the whole text is written in hexadecimal:
    // "7 B" gives "prova-x372042.html". Both results must end in html, because csvName cuts the
    // last four characters to put csv there.
    if (v.find('%') == std::string::npos) return "prova-" + v + ".html";
    std::string hex;
    for (size_t i = 0; i < stage.size(); ++i) {
        char buf[4];
        // Padded to two digits for each byte, so that code 10 gives "0a" and the byte boundaries
        // stay clear.
        std::snprintf(buf, sizeof buf, "%02x", codeAt(stage, i));
        hex += buf;
    }
    return "prova-x" + hex + ".html";
}

std::string htmlEscape(const std::string& text) {
    std::string out;
    // Enough for a text with nothing to escape; escaped characters make the string grow beyond it.
    out.reserve(text.size());
    for (char c : text) appendEscaped(out, c);
    return out;
}

std::string percentEncode(const Text& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The code page byte itself is encoded, not its UTF-8 form: code 130 gives "%82".
        uint8_t c = codeAt(text, i);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += static_cast<char>(c);
        } else {
            // The percent sign, two digits and the closing zero fill these four bytes exactly.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

PageAnswer journalPage(const std::string& path, const std::string* stage, int64_t now,
                       int32_t limitMinutes, PageLinks style, const Office& office) {
    if (!stage || *stage == kStandingsName) {
        JournalResults r;
        JournalView view = readResults(path, now, limitMinutes, office, r);
        if (!stage) return {200, frontPage(view, r, now, limitMinutes, style, office)};
        return {200, standingsPage(view, r.standings, now, limitMinutes, style, office)};
    }
    StageBoard board;
    JournalView view = readStageBoard(path, *stage, now, limitMinutes, office, board);
    if (!view.readable) return {200, problemPage(view, now, limitMinutes)};
    if (board.stage.empty()) return {404, notFoundPage(*stage, style)};
    StageClassification c = classifyStage(board, office);
    return {200, stagePage(view, board, c, now, limitMinutes, style, office)};
}
