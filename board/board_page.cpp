// Writing the board's page: one section per stage with the three main lists
// (on the stage, finished, started) and the three lists of what needs a look
// (finished without start, lines without a car, sheets that came again).
#include "board/board_page.h"

#include <cstdio>
#include <unordered_map>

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
    ".da-vedere{color:#f5f}.da-vedere a,.conti a{color:#ff5}";

std::string html(const Text& received) {
    return htmlEscape(cp437Display(received, true));
}

std::string kindLetter(SheetKind k) {
    return k == SheetKind::start ? "P" : "A";
}

struct Table {
    std::string& out;
    Table(std::string& o, const char* cssClass, const std::string& title, size_t count,
          std::initializer_list<const char*> headings)
        : out(o) {
        out += "<div class=\"lista " + std::string(cssClass) + "\"><h3>" + title + " <span>" +
               std::to_string(count) + "</span></h3><table><tr>";
        for (const char* h : headings) out += std::string("<th>") + h + "</th>";
        out += "</tr>";
        if (count == 0) out += "<tr class=\"vuota\"><td>&mdash;</td></tr>";
    }
    ~Table() { out += "</table></div>"; }
    void row(std::initializer_list<std::string> cells, const char* rowClass = nullptr,
             bool firstIsCar = true) {
        out += rowClass ? "<tr class=\"" + std::string(rowClass) + "\">" : "<tr>";
        bool first = firstIsCar;
        for (const std::string& c : cells) {
            out += first ? "<td class=\"auto\">" : "<td>";
            out += c + "</td>";
            first = false;
        }
        out += "</tr>";
    }
};

std::string sheetRef(const BoardLine& l) {
    return "F." + html(l.sheetNumber);
}

void onStageTable(std::string& out, const StageBoard& b) {
    Table t(out, "in-prova", "IN PROVA", b.onStage.size(), {"AUTO", "MIN", "PARTENZA"});
    for (const OnStageCar& c : b.onStage) {
        t.row(
            {html(c.start.car), std::to_string(c.minutes) + "&prime;", clockText(c.start.arrived)},
            c.late ? "fuori-tempo" : nullptr);
    }
}

void sectionHead(std::string& out, const StageBoard& b) {
    out += "<section class=\"prova\" data-prova=\"" + html(b.stage) + "\"><h2>PROVA " +
           html(b.stage) + "</h2><p class=\"conti\">PARTITI " + std::to_string(b.started.size()) +
           " &middot; ARRIVATI " + std::to_string(b.finished.size()) + " &middot; IN PROVA " +
           std::to_string(b.onStage.size()) + " &middot; FOGLI " + std::to_string(b.sheets) +
           "</p>";
}

// Every stage on one page: the cars on each stage, and how much needs a look;
// the stage's own page has the rest.
void stageSummary(std::string& out, const StageBoard& b) {
    sectionHead(out, b);
    out += "<div class=\"liste\">";
    onStageTable(out, b);
    size_t checks = b.finishedWithoutStart.size() + b.unplaced.size() + b.repeated.size();
    out += std::string("<p class=\"") + (checks ? "da-vedere" : "conti") +
           "\">ARRIVATI SENZA PARTENZA " + std::to_string(b.finishedWithoutStart.size()) +
           "<br>RIGHE NON ATTRIBUITE " + std::to_string(b.unplaced.size()) + "<br>FOGLI RIPETUTI " +
           std::to_string(b.repeated.size()) + "<br><a href=\"/?prova=" + percentEncode(b.stage) +
           "\">TUTTA LA PROVA " + html(b.stage) + "</a></p>";
    out += "</div></section>";
}

void stageSection(std::string& out, const StageBoard& b) {
    sectionHead(out, b);
    out += "<div class=\"liste\">";
    onStageTable(out, b);
    {
        Table t(out, "arrivati", "ARRIVATI", b.finished.size(), {"AUTO", "TEMPO", "FOGLIO"});
        for (const BoardLine& l : b.finished) t.row({html(l.car), html(l.time), sheetRef(l)});
    }
    {
        Table t(out, "partiti", "PARTITI", b.started.size(), {"AUTO", "ORA", "FOGLIO"});
        for (const BoardLine& l : b.started) {
            t.row({html(l.car), clockText(l.arrived), sheetRef(l)});
        }
    }
    out += "</div><div class=\"anomalie\">";
    {
        Table t(out, "senza-partenza", "ARRIVATI SENZA PARTENZA", b.finishedWithoutStart.size(),
                {"AUTO", "TEMPO", "FOGLIO"});
        for (const BoardLine& l : b.finishedWithoutStart) {
            t.row({html(l.car), html(l.time), sheetRef(l)});
        }
    }
    {
        Table t(out, "non-attribuite", "RIGHE NON ATTRIBUITE", b.unplaced.size(),
                {"FOGLIO", "RIGA", "AUTO", "TEMPO"});
        for (const BoardLine& l : b.unplaced) {
            t.row({kindLetter(l.kind) + " " + sheetRef(l) + " " + html(l.sender),
                   std::to_string(l.position), html(l.car), html(l.time)},
                  nullptr, false);
        }
    }
    {
        Table t(out, "ripetuti", "FOGLI RIPETUTI", b.repeated.size(), {"FOGLIO", "DA", "VOLTE"});
        for (const RepeatedSheet& r : b.repeated) {
            t.row({kindLetter(r.kind) + " F." + html(r.sheetNumber), html(r.sender),
                   r.numberReused ? "NUMERO GI&Agrave; USATO, RIGHE DIVERSE"
                                  : std::to_string(r.repeats + 1) + " (ULTIMO " +
                                        clockText(r.lastArrived) + ")"},
                  nullptr, false);
        }
    }
    out += "</div></section>";
}

void navigation(std::string& out, const JournalView& view, const Text* selected) {
    out += "<nav><a href=\"/\"" + std::string(selected ? "" : " class=\"scelta\"") + ">TUTTE</a>";
    for (const Text& s : view.stages) {
        bool chosen = selected && *selected == s;
        out += "<a href=\"/?prova=" + percentEncode(s) + "\"" +
               (chosen ? " class=\"scelta\"" : "") + ">PROVA " + html(s) + "</a>";
    }
    out += "</nav>";
}

}  // namespace

std::string htmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string percentEncode(const Text& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = codeAt(text, i);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string boardPage(const JournalView& view, const std::vector<StageBoard>& boards,
                      const Text* selected, int64_t now, int32_t limitMinutes) {
    std::string out =
        "<!DOCTYPE html><html lang=\"it\"><head><meta charset=\"utf-8\">"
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
    if (!view.readable) {
        out += "<p class=\"problema\">" + html(view.problem) + "</p>";
    } else {
        navigation(out, view, selected);
        if (boards.empty()) out += "<p class=\"vuota\">NESSUN FOGLIO RICEVUTO</p>";
        for (const StageBoard& b : boards) {
            if (selected) {
                stageSection(out, b);
            } else {
                stageSummary(out, b);
            }
        }
    }
    return out + "</body></html>\n";
}

std::string journalPage(const std::string& path, const std::string* stage, int64_t now,
                        int32_t limitMinutes) {
    Text wanted = stage ? *stage : Text{};
    JournalView view = readJournal(path, stage ? &wanted : nullptr);
    const Text* selected = nullptr;
    if (stage && view.readable) {
        for (const Text& s : view.stages) {
            if (s == wanted) selected = &s;
        }
        for (const Text& s : view.stages) {
            if (!selected && stageNamed(s, wanted)) selected = &s;
        }
        if (!selected || *selected != wanted) {
            wanted = selected ? *selected : Text{};
            view = readJournal(path, selected ? &wanted : nullptr);
            selected = nullptr;
            for (const Text& s : view.stages) {
                if (s == wanted) selected = &s;
            }
        }
    }
    // Each stage's sheets apart first, so that each board looks at its own.
    std::unordered_map<Text, std::vector<JournalSheet>> byStage;
    for (JournalSheet& sheet : view.sheets) byStage[sheet.stage].push_back(std::move(sheet));
    view.sheets.clear();
    std::vector<StageBoard> boards;
    for (const Text& s : view.stages) {
        if (!selected || s == *selected) {
            boards.push_back(buildStageBoard(s, byStage[s], now, limitMinutes));
        }
    }
    return boardPage(view, boards, selected, now, limitMinutes);
}
