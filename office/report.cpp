// Laying the lists out in columns.
#include "office/report.h"

#include <ctime>

#include "board/results.h"
#include "board/stage_time.h"
#include "console/cp437.h"
#include "office/values.h"

namespace {

// The number of characters of a UTF-8 text.
size_t width(const std::string& s) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "Nicolò" is 7
    // bytes but 6 characters.
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// The text cut to `w` characters, then padded with blanks to `w` (on the
// left when `right`).
std::string column(const std::string& s, size_t w, bool right = false) {
    std::string t;
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        bool starts = (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
        // The cut falls where character w + 1 starts, not at byte w. The continuation bytes of the
        // last character kept are still copied, so an accented letter is not split.
        if (starts && n == w) break;
        n += starts ? 1 : 0;
        t += s[i];
    }
    // t holds at most w characters after the loop, so this subtraction cannot wrap below zero.
    // Counting bytes here instead would leave rows with accented names short by a blank or more.
    std::string pad(w - width(t), ' ');
    return right ? pad + t : t + pad;
}

void trimEnd(std::string& line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
}

// A row in the list's columns; with `classPlaces`, the place in the class
// beside the class.
std::string rowText(const ResultRow& r, bool classPlaces) {
    // The fixed columns take 85 characters, or 93 with the class places, before the note begins.
    // On a line of 110 that leaves 25 or 17 for the note, and wrapped breaks a longer one.
    std::string line = column(r.position, 4, true) + "  " + column(r.car, 5) + " " +
                       column(r.crew, 38) + " " + column(r.carClass, 8) + " " +
                       (classPlaces ? column(r.classPosition, 7, true) + " " : std::string()) +
                       column(r.time, 11, true) + " " + column(r.gap, 11, true) + "  " + r.note;
    trimEnd(line);
    return line + "\n";
}

// The time zone is that of the machine. The result, such as "15/01/2027 alle 08:00:00", is 24
// characters and fits the buffer with room to spare.
std::string dateTime(int64_t t) {
    auto seconds = static_cast<time_t>(t);
    struct tm local {};
    localtime_r(&seconds, &local);
    char out[40];
    strftime(out, sizeof out, "%d/%m/%Y alle %H:%M:%S", &local);
    return out;
}

std::string trimmed(const Text& t) {
    size_t a = t.find_first_not_of(' ');
    size_t b = t.find_last_not_of(' ');
    return a == Text::npos ? std::string() : cp437Display(t.substr(a, b - a + 1), true);
}

// Stages are compared as received, blanks included, so the caller must pass " 1" and not the
// trimmed "1". A stage without a table gives null, and publicationText then leaves that list out.
const ResultTable* stageTableOf(const OfficeResults& r, const Text& stage) {
    for (size_t i = 0; i < r.stages.size() && i < r.stageTables.size(); ++i) {
        if (r.stages[i] == stage) return &r.stageTables[i];
    }
    return nullptr;
}

// The characters of a line of paper: an A4 page in the PDF's font, and a
// printer's compressed line.
constexpr size_t kPaperColumns = 110;

// The lines longer than the paper broken at a blank (or, without one, at
// the paper's edge), each piece after the first indented.
std::string wrapped(const std::string& text) {
    const std::string indent(8, ' ');
    std::string out;
    size_t from = 0;
    while (from < text.size()) {
        // A last line without '\n' is taken up to the end of the text and gets one below, so the
        // wrapped text ends its last line in any case.
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        while (width(line) > kPaperColumns) {
            // The byte where the paper's edge falls.
            size_t edge = 0;
            // Stops at the first byte of character 111, which is byte 110 in a line of plain ASCII
            // and further on when there are accented letters. The line is known to be longer than
            // the paper, so the loop finds that byte before the end.
            for (size_t n = 0; edge < line.size(); ++edge) {
                if ((static_cast<unsigned char>(line[edge]) & 0xC0) != 0x80 && n++ == kPaperColumns)
                    break;
            }
            size_t blank = line.rfind(' ', edge);
            // A blank inside the indent must not be chosen. Cutting at blank 7 of a continued line
            // would remove eight blanks and the next step would put eight back, so the loop would
            // not end. An unbroken word of 130 characters is cut at the edge instead, giving 110
            // and then 8 + 20.
            size_t cut = blank != std::string::npos && blank > indent.size() ? blank : edge;
            out += line.substr(0, cut) + "\n";
            // The blank at the cut is dropped, since the line break takes its place. A cut inside
            // a word keeps the character there.
            line = indent + line.substr(line[cut] == ' ' ? cut + 1 : cut);
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

std::string tableText(const ResultTable& table) {
    std::string out = table.title + "\n";
    bool classPlaces = false;
    // One row with a class place is enough to give the whole table that column, heading and cars
    // apart included, so that the columns stay in line.
    for (const ResultRow& r : table.rows) classPlaces = classPlaces || !r.classPosition.empty();
    // The column names go through rowText as if they were a car, which gives them the widths of
    // the rows. They are set by position, so a change in the order of ResultRow's fields must be
    // followed here.
    ResultRow head{"POS", "NUM", "EQUIPAGGIO", "CLASSE", "TEMPO", "DISTACCO", "", "POS.CL.", ""};
    out += rowText(head, classPlaces);
    for (const ResultRow& r : table.rows) out += rowText(r, classPlaces);
    if (table.rows.empty()) out += "     NESSUNA VETTURA CLASSIFICATA\n";
    if (!table.apart.empty()) {
        out += "     NON CLASSIFICATE\n";
        for (const ResultRow& r : table.apart) out += rowText(r, classPlaces);
    }
    return out;
}

std::string issueStamp(const IssueHead& head) {
    std::string s = std::string("CLASSIFICA ") + (head.official ? "UFFICIALE" : "PROVVISORIA") +
                    " N. " + std::to_string(head.number);
    if (!head.afterStage.empty()) s += " dopo la PS " + trimmed(head.afterStage);
    return s;
}

// Each section is printed even when it is empty, with a line saying so. The number at the start of
// a row is the one the log shows and revoke takes.
std::string decisionsInForceText(const Office& office) {
    std::string out;
    out += "PENALITA' IN VIGORE\n";
    if (office.penalties.empty()) out += "     NESSUNA\n";
    for (const OfficePenalty& p : office.penalties) {
        // A penalty with an empty stage was given outside the stages, which the command line
        // writes as "-".
        std::string where = p.stage.empty() ? "FUORI PROVA" : "PS " + trimmed(p.stage);
        std::string line = column("N. " + std::to_string(p.id), 8) + column(trimmed(p.car), 6) +
                           column(where, 12) + column("+" + durationText(p.hundredths), 12) +
                           p.reason;
        trimEnd(line);
        out += line + "\n";
    }
    out += "\nRITIRI, NON PARTITE E SQUALIFICHE\n";
    if (office.statuses.empty()) out += "     NESSUNO\n";
    for (const OfficeStatus& s : office.statuses) {
        std::string where = s.stage.empty() ? "" : "PS " + trimmed(s.stage);
        std::string line = column("N. " + std::to_string(s.id), 8) + column(trimmed(s.car), 6) +
                           column(where, 12) + column(statusText(s.status), 14) + s.reason;
        trimEnd(line);
        out += line + "\n";
    }
    out += "\nTEMPI STABILITI DALL'UFFICIO\n";
    if (office.times.empty()) out += "     NESSUNO\n";
    for (const OfficeTime& t : office.times) {
        std::string line = column("N. " + std::to_string(t.id), 8) + column(trimmed(t.car), 6) +
                           column("PS " + trimmed(t.stage), 12) +
                           column(durationText(t.hundredths), 12) + t.reason;
        trimEnd(line);
        out += line + "\n";
    }
    return out;
}

std::string publicationText(const OfficeResults& results, const Office& office,
                            const IssueHead& head) {
    std::string out = issueStamp(head) + "\n";
    out += "Emessa il " + dateTime(head.issuedAt) + " da " + head.by + "\n\n";
    out += tableText(results.overall);
    for (const ResultTable& t : results.classes) out += "\n" + tableText(t);
    if (!head.afterStage.empty()) {
        if (const ResultTable* t = stageTableOf(results, head.afterStage)) {
            // The words run into the table's title, which is the first line tableText returns, so
            // no line break belongs between them.
            out += "\nRISULTATI DELLA " + tableText(*t);
        }
    }
    out += "\n" + decisionsInForceText(office);
    out += "\n\nIL RESPONSABILE DELLE CLASSIFICHE   ______________________________\n";
    out += "\n\nIL DIRETTORE DI GARA                ______________________________\n";
    // Wrapping comes last, over the whole text, so that long reasons, notes and names are all held
    // to the paper's width whichever part they come from.
    return wrapped(out);
}
