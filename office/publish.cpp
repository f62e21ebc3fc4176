// The record of decisions, the classification on standard output, and the
// numbered issues: stored whole, written as PDF, printed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <winsock_base.h>
#endif

#include <cstdio>
#include <utility>

#include "board/board_csv.h"
#include "board/board_export.h"
#include "board/office_read.h"
#include "console/cp437.h"
#include "office/classification.h"
#include "office/commands.h"
#include "office/office_db.h"
#include "office/pdf.h"
#include "office/printing.h"
#include "office/report.h"

namespace {

#ifdef _WIN32
// The bytes as they are (no CR LF translation), the handle not inherited.
constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_NOINHERIT;

// FlushFileBuffers, which is what _commit calls.
int syncFile(int fd) {
    return ::_commit(fd);
}

// _mkdir takes no permission bits, unlike the POSIX call below. Both versions return 0 when the
// folder was made and create just the last part of the path, so missing parents make them fail.
int makeFolder(const char* path) {
    return ::_mkdir(path);
}
#else
constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;

int syncFile(int fd) {
    return ::fsync(fd);
}

int makeFolder(const char* path) {
    return ::mkdir(path, 0755);
}
#endif

// Answers for a file as well as a folder. A failure of stat for another reason, such as a parent
// that may not be searched, also counts as not there.
bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// A received car or stage without its padding: " 1" becomes "1". A text of blanks alone gives an
// empty string before substr could be handed npos as its start.
std::string shown(const Text& received) {
    size_t a = received.find_first_not_of(' ');
    size_t b = received.find_last_not_of(' ');
    return a == Text::npos ? std::string() : cp437Display(received.substr(a, b - a + 1), true);
}

std::string kindWord(const std::string& kind) {
    if (kind == "penalty") return "PENALITA'";
    if (kind == "status") return "STATO";
    if (kind == "time") return "TEMPO";
    if (kind == "revoke") return "REVOCA";
    if (kind == "entries") return "ISCRITTI";
    if (kind == "stage") return "PROVA";
    if (kind == "rules") return "REGOLE";
    return kind;
}

std::string logLine(const Decision& d) {
    std::string line = "N. " + std::to_string(d.id) + "  " + officeTimeText(d.at) + "  " + d.by +
                       "  " + kindWord(d.kind);
    // The lines from here on appear when they have something to say. A decision that revokes names
    // the one it revokes, and a revokedBy of 0 means that the decision has not been revoked.
    if (d.revokes) line += " DELLA N. " + std::to_string(*d.revokes);
    if (!d.car.empty()) line += "  VETTURA " + shown(d.car);
    if (!d.stage.empty()) line += "  PS " + shown(d.stage);
    line += "\n      PRIMA: " + d.before + "\n      DOPO:  " + d.after;
    line += "\n      MOTIVO: " + d.reason;
    if (d.revokedBy != 0) line += "\n      REVOCATA DALLA N. " + std::to_string(d.revokedBy);
    return line + "\n";
}

// Texts pass through csvField while the numbers stand bare. A decision that neither revokes nor is
// revoked ends in two empty columns, and an empty list still gives the heading row, which
// logCommand uses when there is no office file yet.
std::string logCsv(const std::vector<Decision>& decisions) {
    std::string out = "numero,ora,chi,cosa,vettura,prova,prima,dopo,motivo,revoca,revocata_da\r\n";
    for (const Decision& d : decisions) {
        out += std::to_string(d.id) + "," + csvField(officeTimeText(d.at)) + "," + csvField(d.by) +
               "," + csvField(kindWord(d.kind)) + "," + csvField(shown(d.car)) + "," +
               csvField(shown(d.stage)) + "," + csvField(d.before) + "," + csvField(d.after) + "," +
               csvField(d.reason) + "," + (d.revokes ? std::to_string(*d.revokes) : "") + "," +
               (d.revokedBy ? std::to_string(d.revokedBy) : "") + "\r\n";
    }
    return out;
}

// Writes bytes to path whole: beside it first, synced, then renamed over it.
bool writeWhole(const std::string& path, const std::string& bytes, std::string& problem) {
    // The temporary file stands in the same folder as path, so the rename stays within one file
    // system and can replace the old file in one step.
    std::string beside = path + ".part";
    int fd = ::open(beside.c_str(), kWriteFlags, 0644);
    bool ok = fd >= 0;
    // A write may take fewer bytes than offered, so the loop goes on from where it stopped: of
    // 10000 bytes with 4096 taken, the next call offers the remaining 5904. A result of 0 or less
    // ends the loop as a failure, and empty bytes skip it.
    for (size_t at = 0; ok && at < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        ok = n > 0;
        at += ok ? static_cast<size_t>(n) : 0;
    }
    // The bytes are synced before the rename. In the other order, a power cut could leave the
    // final name on a file whose contents had not reached the disk.
    ok = ok && syncFile(fd) == 0;
    // The close stands on the left of && so that it runs after a failed write or sync too, and the
    // descriptor is not leaked. It also comes before the rename, because Windows by default
    // refuses to rename an open file.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && renameOver(beside, path);
    if (!ok) {
        std::remove(beside.c_str());
        problem = "IMPOSSIBILE SCRIVERE " + path;
    }
    return ok;
}

// An empty dir means the current folder, matching pdfPath, which then gives the bare file name.
// For a dir that exists but is a plain file this returns true, and the failure comes from the open
// in writeWhole.
bool folderFor(const std::string& dir, std::string& problem) {
    if (dir.empty() || exists(dir)) return true;
    if (makeFolder(dir.c_str()) == 0) return true;
    problem = "IMPOSSIBILE CREARE LA CARTELLA " + dir;
    return false;
}

std::string pdfPath(const std::string& dir, int64_t number) {
    std::string name = "classifica-" + std::to_string(number) + ".pdf";
    return dir.empty() ? name : dir + "/" + name;
}

// The stage a publication comes after: the one named, else the last stage
// on which a car is classified.
bool afterStage(const Command& c, const OfficeResults& r, Text& stage, std::string& problem) {
    if (c.has("--after")) {
        const Text* named = namedStage(r.stages, c.value("--after"));
        if (!named) {
            problem = "NESSUN FOGLIO DELLA PROVA " + c.value("--after");
            return false;
        }
        stage = *named;
        return true;
    }
    // Counts down with an unsigned index: the test sees i before the decrement, so three tables
    // are visited as 2, 1, 0. Starting from the end finds the last stage with a classified car,
    // and stages and stageTables are paired by index.
    for (size_t i = r.stageTables.size(); i-- > 0;) {
        if (!r.stageTables[i].rows.empty() && i < r.stages.size()) {
            stage = r.stages[i];
            return true;
        }
    }
    // With no car classified on a stage, the stage is left empty and this still succeeds.
    // issueStamp and publicationText then leave out the part about the stage.
    return true;
}

}  // namespace

Outcome logCommand(const Command& c) {
    // Answered before openOfficeFile is reached, so that asking for the log of an office with no
    // file yet succeeds and leaves the file missing.
    if (!exists(c.officePath)) return did(c.has("--csv") ? logCsv({}) : "NESSUNA DECISIONE\n");
    Office office;
    std::string problem;
    if (!currentOffice(c, office, problem)) return refused(problem);
    OfficeFile file;
    if (!openOfficeFile(file, c.officePath)) return refused(file.problem);
    std::vector<Decision> decisions = readDecisions(file);
    // readDecisions reports a failure through file.problem. Without this check a failed read could
    // pass for a shorter record, or for one with no decisions.
    if (!file.problem.empty()) return refused(file.problem);
    if (c.has("--csv")) return did(logCsv(decisions));
    std::string out;
    for (const Decision& d : decisions) out += logLine(d);
    return did(out.empty() ? "NESSUNA DECISIONE\n" : out);
}

namespace {

// The first line of what `show` prints: the live classification is not an
// issue, and the latest issue is named beside it.
std::string liveMark(const Office& office) {
    std::string mark = "CLASSIFICA NON UFFICIALE";
    if (office.latest.number != 0) {
        mark += " - ULTIMA EMESSA: " + office.latest.stamp + " (" + office.latest.issuedAt + ")";
    }
    return mark + "\n";
}

// The list `show` names: TOTALE (or a class of it) or a stage (or the cars
// of a class on it).
bool shownTable(const Command& c, const Office& office, const OfficeResults& r, ResultTable& t,
                std::string& problem) {
    std::string which = c.operands.empty() ? "TOTALE" : c.operands[0];
    std::string klass = c.value("--class");
    bool known = !c.has("--class");
    // The class is looked up among the entries, not in the result tables, so a class whose cars
    // are all still unclassified is accepted. The comparison is exact, capitals included.
    for (const OfficeEntry& e : office.entries) known = known || e.carClass == klass;
    if (!known) {
        problem = "NESSUNA VETTURA ISCRITTA IN CLASSE " + klass;
        return false;
    }
    if (which == "TOTALE" || which == "totale") {
        t = r.overall;
        for (const ResultTable& each : r.classes) {
            // A class list is found by its title, so this text has to stay the same as the title
            // officeResults gives its class tables.
            if (c.has("--class") && each.title == "CLASSE " + klass) t = each;
        }
        return true;
    }
    const Text* stage = namedStage(r.stages, which);
    if (!stage) {
        problem = "NESSUN FOGLIO DELLA PROVA " + which;
        return false;
    }
    // namedStage returns a pointer into r.stages, so the subtraction gives the stage's index, and
    // the table at the same index is its results. The pointer must come from this very vector.
    t = r.stageTables[static_cast<size_t>(stage - r.stages.data())];
    if (c.has("--class")) {
        // The class's own list, as in the standings: its places and gaps.
        auto other = [&](const ResultRow& row) { return row.carClass != klass; };
        std::erase_if(t.rows, other);
        std::erase_if(t.apart, other);
        // The class place and gap move into the main columns: a car fourth on the stage and second
        // in its class is shown as second. The exchange also empties classPosition, which makes
        // tableText drop the POS.CL. column that would repeat the same places.
        for (ResultRow& row : t.rows) {
            row.position = std::exchange(row.classPosition, std::string());
            row.gap = std::exchange(row.classGap, std::string());
        }
        t.title += " CLASSE " + klass;
    }
    return true;
}

}  // namespace

Outcome showCommand(const Command& c) {
    Office office;
    std::string problem;
    if (!currentOffice(c, office, problem)) return refused(problem);
    OfficeResults r = officeResults(c.dbPath, office, c.context->now);
    if (!r.readable) return refused(r.problem);
    ResultTable t;
    if (!shownTable(c, office, r, t, problem)) return refused(problem);
    return did(liveMark(office) + tableText(t));
}

Outcome publishCommand(const Command& c) {
    // The operand can be read unchecked because the table in results.cpp demands exactly one for
    // this command, and runResults checks the count before it calls.
    const std::string& kind = c.operands[0];
    if (kind != "provisional" && kind != "official") {
        return refused("publish provisional O official, NON " + kind);
    }
    if (c.by.find_first_not_of(" \t") == std::string::npos) return refused("CHI EMETTE? --by NOME");
    Office office;
    std::string problem;
    if (!currentOffice(c, office, problem)) return refused(problem);
    OfficeResults r = officeResults(c.dbPath, office, c.context->now);
    if (!r.readable) return refused(r.problem);
    IssueHead head;
    if (!afterStage(c, r, head.afterStage, problem)) return refused(problem);
    head.official = kind == "official";
    head.issuedAt = c.context->now;
    head.by = c.by;

    OfficeFile file;
    if (!openOfficeFile(file, c.officePath) || !beginWrite(file)) return refused(file.problem);
    // The number is read inside the transaction that later stores the issue. Taking it before
    // beginWrite would let another publisher use the same number in between.
    head.number = nextIssue(file);
    Publication p;
    p.number = head.number;
    p.kind = kind;
    p.after = shown(head.afterStage);
    p.stamp = issueStamp(head);
    p.issuedAt = head.issuedAt;
    p.by = head.by;
    // The text is laid out once, and this one string goes into the PDF, the office file and the
    // printer, so the three cannot differ.
    p.text = publicationText(r, office, head);
    std::string dir = c.value("--out");
    std::string path = pdfPath(dir, head.number);
    // The steps stop at the first that fails, which leaves its reason in problem. The PDF is on
    // disk before the issue is recorded, so a folder that cannot be written leaves no issue behind
    // and its number unused.
    if (!publicationPdf(p.text, p.stamp, p.pdf, problem) || !folderFor(dir, problem) ||
        !writeWhole(path, p.pdf, problem)) {
        rollbackWrite(file);
        return refused(problem);
    }
    // When the record cannot be stored, the PDF just written is removed, so that no paper stays
    // under a number the office file does not hold.
    if (!addPublication(file, p) || !commitWrite(file)) {
        rollbackWrite(file);
        std::remove(path.c_str());
        return refused(file.problem);
    }
    std::string said = p.stamp + ": EMESSA, IN " + path + "\n";
    // The issue is already committed here, so a printer failure does not take it back. The outcome
    // is still a refusal, giving exit status 1, and its message tells both that the issue was made
    // and which print command repeats the printing.
    if (!printPublication(c.context->printer, p.text, problem)) {
        return refused(said + "crresults: " + problem + ": crresults print " +
                       std::to_string(p.number) + " LA STAMPA DI NUOVO");
    }
    return did(said + p.stamp + ": STAMPATA\n");
}

Outcome printCommand(const Command& c) {
    std::optional<int64_t> n;
    // Digits alone and at most nine of them: the largest number is 999999999, so stoll can neither
    // throw nor overflow. "3a", "-3" and an empty operand leave n unset and are refused as an
    // issue that does not exist.
    if (c.operands[0].find_first_not_of("0123456789") == std::string::npos &&
        !c.operands[0].empty() && c.operands[0].size() < 10) {
        n = std::stoll(c.operands[0]);
    }
    if (!n || !exists(c.officePath)) return refused("NESSUNA EMISSIONE N. " + c.operands[0]);
    Office office;
    std::string problem;
    if (!currentOffice(c, office, problem)) return refused(problem);
    OfficeFile file;
    if (!openOfficeFile(file, c.officePath)) return refused(file.problem);
    std::optional<Publication> p = publicationNumbered(file, *n);
    if (!p) return refused("NESSUNA EMISSIONE N. " + c.operands[0]);
    std::string said;
    if (c.has("--out")) {
        std::string dir = c.value("--out");
        std::string path = pdfPath(dir, p->number);
        // The stored PDF and, below, the stored text are used as they are. Nothing is computed
        // again, so decisions made since the issue do not change its copy.
        if (!folderFor(dir, problem) || !writeWhole(path, p->pdf, problem)) {
            return refused(problem);
        }
        said += p->stamp + ": IN " + path + "\n";
    }
    if (!printPublication(c.context->printer, p->text, problem)) return refused(said + problem);
    return did(said + p->stamp + ": STAMPATA DI NUOVO\n");
}
