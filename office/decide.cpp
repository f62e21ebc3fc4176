// The office's decisions and settings: each checked against the entry list
// and the journal, then recorded with its value before and after in one
// transaction, or refused with nothing written.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "board/office_read.h"
#include "board/results.h"
#include "board/stage_board.h"
#include "board/stage_time.h"
#include "console/cp437.h"
#include "office/commands.h"
#include "office/entry_list.h"
#include "office/office_db.h"
#include "office/values.h"

namespace {

// For messages and the before and after texts; decisions store cars and stages unconverted, since
// those are compared exactly.
std::string shown(const Text& received) {
    size_t a = received.find_first_not_of(' ');
    size_t b = received.find_last_not_of(' ');
    return a == Text::npos ? std::string() : cp437Display(received.substr(a, b - a + 1), true);
}

std::string trimmedText(const std::string& t) {
    size_t a = t.find_first_not_of(" \t");
    size_t b = t.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

// The reason a decision needs: --reason, not blank.
bool reasonOf(const Command& c, std::string& reason, std::string& problem) {
    // A missing --reason and a blank one both come out empty here, so one test refuses both; what
    // is kept is the trimmed text.
    reason = trimmedText(c.value("--reason"));
    if (reason.empty()) {
        problem = "OGNI DECISIONE VUOLE IL SUO MOTIVO: --reason TESTO";
        return false;
    }
    return true;
}

bool byOf(const Command& c, std::string& problem) {
    if (trimmedText(c.by).empty()) {
        problem = "CHI DECIDE? --by NOME (O CR_OPERATOR)";
        return false;
    }
    return true;
}

// Records one decision (and whatever `more` writes) in one transaction.
// Returns the decision's number, or 0 with `problem`.
template <typename More>
int64_t record(const Command& c, Decision d, std::string& problem, More more) {
    // `more` runs first and the decision is added after it, both before the single commit, so a
    // setting never changes without its record, nor the other way round. A false from `more` skips
    // addDecision() and takes the same way out as a failed one: id 0, rollback, problem.
    OfficeFile file;
    if (!openOfficeFile(file, c.officePath) || !beginWrite(file)) {
        problem = file.problem;
        return 0;
    }
    // Time and name are filled in here for every command, so callers leave them unset; c.context
    // must not be null.
    d.at = c.context->now;
    d.by = trimmedText(c.by);
    int64_t id = more(file) ? addDecision(file, d) : 0;
    if (id == 0 || !commitWrite(file)) {
        rollbackWrite(file);
        problem = file.problem;
        return 0;
    }
    return id;
}

// For penalty, status, time and revoke, which write nothing beside the decision itself.
int64_t record(const Command& c, const Decision& d, std::string& problem) {
    return record(c, d, problem, [](OfficeFile&) { return true; });
}

// The journal's sheets, all of them. A missing journal is one without
// sheets; one that cannot be read gives `problem`.
bool journalOf(const Command& c, JournalView& view, std::string& problem) {
    struct stat info {};
    if (stat(c.dbPath.c_str(), &info) != 0) {
        // The empty view is marked readable by hand, or the caller would refuse. Settings for a
        // stage can thus be recorded before there is a journal at all.
        view = JournalView{};
        view.readable = true;
        return true;
    }
    view = readJournal(c.dbPath, nullptr);
    if (!view.readable) problem = cp437Display(view.problem, true);
    return view.readable;
}

// The car a typed number names: the entry's number with an entry list, else
// the car text of the first sheet line that names it.
bool carOf(const Office& office, const JournalView& journal, const std::string& typed, Text& car,
           std::string& problem) {
    // A non-empty entry list decides alone: a car seen on the sheets but not entered is refused.
    // The entry's number, not the typed text, is handed back, so every decision on that entry
    // carries the same text.
    Text wanted = cp437FromUtf8(typed);
    if (!office.entries.empty()) {
        if (const OfficeEntry* e = Entries(office).of(wanted)) {
            car = cp437FromUtf8(e->number);
            return true;
        }
        problem = "LA VETTURA " + typed + " NON E' NELL'ELENCO ISCRITTI";
        return false;
    }
    for (const JournalSheet& s : journal.sheets) {
        for (const JournalLine& l : s.lines) {
            // Both texts go through looseCar() for the comparison, but the sheet's own text is
            // returned. Lines that name no car are skipped first, and the first match wins.
            if (namesCar(l.car) && looseCar(l.car) == looseCar(wanted)) {
                car = l.car;
                return true;
            }
        }
    }
    problem = "LA VETTURA " + typed + " NON E' IN NESSUN FOGLIO (E NON C'E' ELENCO ISCRITTI)";
    return false;
}

// A stage a decision names: one the sheets name.
bool knownStage(const JournalView& journal, const std::string& typed, Text& stage,
                std::string& problem) {
    // Unlike stageText(), this refuses a stage that is on no sheet. `stage` gets the journal's
    // text, which timeBefore() and penaltyTotal() compare exactly, and stays as it was on a
    // refusal.
    const Text* named = namedStage(journal.stages, typed);
    if (!named) {
        problem = "NESSUN FOGLIO DELLA PROVA " + typed;
        return false;
    }
    stage = *named;
    return true;
}

// What a decision works on: the office as it stands, the journal, the car.
struct Ground {
    Office office;
    JournalView journal;
    Text car;
};

// The order matters: carOf() needs the office and the journal already read, and && stops at the
// first failure, leaving its text in problem.
bool groundOf(const Command& c, const std::string& typedCar, Ground& g, std::string& problem) {
    return currentOffice(c, g.office, problem) && journalOf(c, g.journal, problem) &&
           carOf(g.office, g.journal, typedCar, g.car, problem);
}

// Penalties add up per car and stage, an empty stage having its own sum. Called with 0 it gives
// the total before, with the new penalty the total after: with 1000 hundredths in force and 3000
// more, the totals are 1000 and 4000.
std::string penaltyTotal(const Office& office, const Text& car, const Text& stage, int64_t more) {
    int64_t total = more;
    for (const OfficePenalty& p : office.penalties) {
        if (p.car == car && p.stage == stage) total += p.hundredths;
    }
    return total == 0 ? "NESSUNA" : "+" + durationText(total);
}

std::string statusNow(const OfficeStatus* s) {
    if (!s) return "IN GARA";
    std::string t = statusText(s->status);
    if (!s->stage.empty()) t += " PS " + shown(s->stage);
    return t;
}

// The last entry for the car wins, so the loop must not stop at the first. The pointer goes into
// office.statuses and holds only while that vector is unchanged; null means no status, which
// statusNow() words as "IN GARA".
const OfficeStatus* statusInForce(const Office& office, const Text& car) {
    const OfficeStatus* found = nullptr;
    for (const OfficeStatus& s : office.statuses) {
        if (s.car == car) found = &s;
    }
    return found;
}

// A car's time on a stage as it stands: the office's, else as typed at the
// finish (every different text, when it came with more than one).
std::string timeBefore(const Ground& g, const Text& stage) {
    for (const OfficeTime& t : g.office.times) {
        if (t.car == g.car && t.stage == stage) return durationText(t.hundredths) + " (UFFICIO)";
    }
    std::string typed;
    for (const JournalSheet& s : g.journal.sheets) {
        if (s.stage != stage || s.kind != SheetKind::finish) continue;
        for (const JournalLine& l : s.lines) {
            std::string t = shown(l.time);
            // Both sides are wrapped in the separator so that only whole times match: with
            // "10.25.3" kept, a second "10.25.3" is found and skipped, while "10.25" is not found
            // inside it and is added, giving "10.25.3 / 10.25".
            if (looseCar(l.car) == looseCar(g.car) && !t.empty() &&
                (" / " + typed + " / ").find(" / " + t + " / ") == std::string::npos) {
                typed += (typed.empty() ? "" : " / ") + t;
            }
        }
    }
    return typed.empty() ? "NESSUN TEMPO" : typed;
}

std::string saidDecision(int64_t id, const std::string& what) {
    return "DECISIONE N. " + std::to_string(id) + ": " + what + "\n";
}

std::string rulesText(const OfficeRules& r) {
    std::string t = r.tiebreak == Tiebreak::last ? "SPAREGGIO DALL'ULTIMA PROVA"
                                                 : "SPAREGGIO DALLA PRIMA PROVA";
    t += r.precision == Precision::seconds      ? ", TEMPI AL SECONDO"
         : r.precision == Precision::hundredths ? ", TEMPI AL CENTESIMO"
                                                : ", TEMPI AL DECIMO";
    return t;
}

std::string stageSettingsText(const OfficeStage& s) {
    std::string t = s.name.empty() ? "SENZA NOME" : "\"" + s.name + "\"";
    t += s.maxMinutes > 0 ? ", MASSIMO " + std::to_string(s.maxMinutes) + " MIN"
                          : ", MASSIMO DEL TABELLONE";
    t += s.cancelled ? ", ANNULLATA" : ", VALIDA";
    return t;
}

}  // namespace

// Success is judged by problem alone. `office` is assigned either way, so callers must refuse on
// false before using it.
bool currentOffice(const Command& c, Office& office, std::string& problem) {
    office = readOffice(c.officePath, &problem);
    return problem.empty();
}

// Only plain digits get the leading blank for the sign: "5" becomes " 5" and "12" becomes " 12".
// Other text, such as "5B", is converted as typed.
Text stageText(const JournalView& journal, const std::string& typed) {
    if (const Text* named = namedStage(journal.stages, typed)) return *named;
    bool digits = !typed.empty() && typed.find_first_not_of("0123456789") == std::string::npos;
    return digits ? " " + typed : cp437FromUtf8(typed);
}

Outcome entriesCommand(const Command& c) {
    const std::string& path = c.operands[0];
    std::ifstream in(path, std::ios::binary);
    if (!in) return refused("IMPOSSIBILE LEGGERE " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::vector<OfficeEntry> entries;
    std::string problem;
    Office office;
    // The list is parsed before office.db is read or written, so a faulty file is refused with its
    // reason and the entries in force stay.
    if (!readEntryList(bytes.str(), entries, problem)) return refused(path + ": " + problem);
    if (!byOf(c, problem) || !currentOffice(c, office, problem)) return refused(problem);
    Decision d;
    d.kind = "entries";
    d.before = std::to_string(office.entries.size()) + " ISCRITTI";
    d.after = std::to_string(entries.size()) + " ISCRITTI";
    d.reason = trimmedText(c.value("--reason"));
    if (d.reason.empty()) d.reason = "ELENCO DA " + path;
    int64_t id = record(c, d, problem, [&](OfficeFile& f) { return replaceEntries(f, entries); });
    if (id == 0) return refused(problem);
    return did(saidDecision(
        id, "ELENCO ISCRITTI DA " + path + ": " + d.after + " (PRIMA " + d.before + ")"));
}

Outcome stageCommand(const Command& c) {
    std::string problem;
    Office office;
    JournalView journal;
    if (!byOf(c, problem) || !currentOffice(c, office, problem) ||
        !journalOf(c, journal, problem)) {
        return refused(problem);
    }
    if (c.has("--cancel") && c.has("--restore"))
        return refused("--cancel O --restore, NON ENTRAMBI");
    if (!c.has("--name") && !c.has("--max") && !c.has("--cancel") && !c.has("--restore")) {
        return refused("stage: NIENTE DA CAMBIARE (--name, --max, --cancel O --restore)");
    }
    OfficeStage s;
    s.stage = stageText(journal, c.operands[0]);
    // Earlier settings are copied whole, so an option not given keeps its value; a stage without
    // any starts from the defaults.
    for (const OfficeStage& earlier : office.stages) {
        if (earlier.stage == s.stage) s = earlier;
    }
    // Taken before the options change s, or before and after would read the same.
    std::string before = stageSettingsText(s);
    if (c.has("--name")) s.name = trimmedText(c.value("--name"));
    if (c.has("--max")) {
        // The upper bound is a day, 24 * 60 = 1440: 1440 passes, 1441 is refused. It also keeps
        // the cast to 32 bits below from cutting off a large count.
        std::optional<int64_t> m = readCount(c.value("--max"));
        if (!m || *m > 24 * 60)
            return refused("--max: MINUTI DA 1 A 1440, NON " + c.value("--max"));
        s.maxMinutes = static_cast<int32_t>(*m);
    }
    std::string reason = trimmedText(c.value("--reason"));
    // Only cancelling or restoring demands a reason; a name or a limit alone gets the default text
    // further down.
    if ((c.has("--cancel") || c.has("--restore")) && !reasonOf(c, reason, problem)) {
        return refused(problem);
    }
    if (c.has("--cancel")) s.cancelled = true;
    if (c.has("--restore")) s.cancelled = false;
    Decision d;
    d.kind = "stage";
    d.stage = s.stage;
    d.before = before;
    d.after = stageSettingsText(s);
    d.reason = reason.empty() ? "IMPOSTAZIONI DELLA PROVA" : reason;
    int64_t id = record(c, d, problem, [&](OfficeFile& f) { return setStage(f, s); });
    if (id == 0) return refused(problem);
    return did(saidDecision(id, "PS " + shown(s.stage) + ": " + d.after));
}

Outcome rulesCommand(const Command& c) {
    std::string problem;
    Office office;
    if (!currentOffice(c, office, problem)) return refused(problem);
    // With neither option this is a question: the rules are printed, nothing is written and no
    // name is asked, which is why byOf() comes after.
    if (!c.has("--tiebreak") && !c.has("--precision")) {
        return did("REGOLE: " + rulesText(office.rules) + "\n");
    }
    if (!byOf(c, problem)) return refused(problem);
    // A copy, so the rule not given stays as it is and office.rules still holds the value before.
    OfficeRules r = office.rules;
    if (c.has("--tiebreak")) {
        std::string t = c.value("--tiebreak");
        if (t != "first" && t != "last") return refused("--tiebreak first O last, NON " + t);
        r.tiebreak = t == "last" ? Tiebreak::last : Tiebreak::first;
    }
    if (c.has("--precision")) {
        std::string p = c.value("--precision");
        if (p != "seconds" && p != "tenths" && p != "hundredths") {
            return refused("--precision seconds, tenths O hundredths, NON " + p);
        }
        r.precision = p == "seconds"      ? Precision::seconds
                      : p == "hundredths" ? Precision::hundredths
                                          : Precision::tenths;
    }
    Decision d;
    d.kind = "rules";
    d.before = rulesText(office.rules);
    d.after = rulesText(r);
    d.reason = trimmedText(c.value("--reason"));
    if (d.reason.empty()) d.reason = "REGOLE DEL RALLY";
    int64_t id = record(c, d, problem, [&](OfficeFile& f) { return setRules(f, r); });
    if (id == 0) return refused(problem);
    return did(saidDecision(id, "REGOLE: " + d.after));
}

Outcome penaltyCommand(const Command& c) {
    std::string problem, reason;
    Ground g;
    // The command line is checked first and the files are read last, so a missing reason or name
    // is told without opening anything.
    if (!reasonOf(c, reason, problem) || !byOf(c, problem) ||
        !groundOf(c, c.operands[0], g, problem)) {
        return refused(problem);
    }
    Text stage;
    // A dash leaves the stage empty, which is how a penalty outside the stages is kept.
    if (c.operands[1] != "-" && !knownStage(g.journal, c.operands[1], stage, problem)) {
        return refused(problem);
    }
    std::optional<int64_t> h = readDuration(c.operands[2]);
    if (!h) return refused("DURATA ILLEGGIBILE: " + c.operands[2] + " (ESEMPI: 10s, 1m, 1m30s)");
    Decision d;
    d.kind = "penalty";
    d.car = g.car;
    d.stage = stage;
    d.hundredths = *h;
    d.valueText = c.operands[2];
    d.before = penaltyTotal(g.office, g.car, stage, 0);
    d.after = penaltyTotal(g.office, g.car, stage, *h);
    d.reason = reason;
    int64_t id = record(c, d, problem);
    if (id == 0) return refused(problem);
    std::string where = stage.empty() ? "FUORI PROVA" : "PS " + shown(stage);
    return did(saidDecision(id, "PENALITA' +" + durationText(*h) + " ALLA VETTURA " + shown(g.car) +
                                    ", " + where + " (" + d.before + " -> " + d.after + ")"));
}

Outcome statusCommand(const Command& c) {
    std::string problem, reason;
    Ground g;
    if (!reasonOf(c, reason, problem) || !byOf(c, problem) ||
        !groundOf(c, c.operands[0], g, problem)) {
        return refused(problem);
    }
    std::optional<CarStatus> s = readStatus(c.operands[1]);
    if (!s) return refused("STATO SCONOSCIUTO " + c.operands[1] + " (RIT, NP O SQ)");
    Text stage;
    if (c.has("--stage") && !knownStage(g.journal, c.value("--stage"), stage, problem)) {
        return refused(problem);
    }
    // `next` is never stored; it lets statusNow() word the new status just as it words the one in
    // force.
    OfficeStatus next{0, g.car, *s, stage, reason};
    Decision d;
    d.kind = "status";
    d.car = g.car;
    d.stage = stage;
    d.status = statusCode(*s);
    d.valueText = c.operands[1];
    d.before = statusNow(statusInForce(g.office, g.car));
    d.after = statusNow(&next);
    d.reason = reason;
    int64_t id = record(c, d, problem);
    if (id == 0) return refused(problem);
    return did(
        saidDecision(id, "VETTURA " + shown(g.car) + " " + d.after + " (PRIMA " + d.before + ")"));
}

Outcome timeCommand(const Command& c) {
    std::string problem, reason;
    Ground g;
    Text stage;
    // A time needs a stage: there is no dash case as for penalties, and no option to leave out as
    // for a status. knownStage() must follow groundOf(), which loads g.journal.
    if (!reasonOf(c, reason, problem) || !byOf(c, problem) ||
        !groundOf(c, c.operands[0], g, problem) ||
        !knownStage(g.journal, c.operands[1], stage, problem)) {
        return refused(problem);
    }
    std::optional<int64_t> h = readOfficeTime(c.operands[2]);
    if (!h) return refused("TEMPO ILLEGGIBILE: " + c.operands[2] + " (ESEMPIO: 10.25.3)");
    Decision d;
    d.kind = "time";
    d.car = g.car;
    d.stage = stage;
    d.hundredths = *h;
    d.valueText = c.operands[2];
    d.before = timeBefore(g, stage);
    d.after = durationText(*h);
    d.reason = reason;
    int64_t id = record(c, d, problem);
    if (id == 0) return refused(problem);
    return did(saidDecision(id, "VETTURA " + shown(g.car) + ", PS " + shown(stage) + ": " +
                                    d.after + " (PRIMA " + d.before + ")"));
}

Outcome revokeCommand(const Command& c) {
    std::string problem, reason;
    if (!reasonOf(c, reason, problem) || !byOf(c, problem)) return refused(problem);
    std::optional<int64_t> n = readCount(c.operands[0]);
    if (!n) return refused("NUMERO DI DECISIONE ERRATO: " + c.operands[0]);
    struct stat info {};
    // Without office.db there is no decision to revoke, and this says so without opening the path.
    if (stat(c.officePath.c_str(), &info) != 0)
        return refused("NESSUNA DECISIONE N. " + c.operands[0]);
    Office office;
    if (!currentOffice(c, office, problem)) return refused(problem);
    std::optional<Decision> earlier;
    {
        // The block ends the life of this handle before record() opens the same file for writing.
        OfficeFile file;
        if (!openOfficeFile(file, c.officePath)) return refused(file.problem);
        earlier = decisionNumbered(file, *n);
    }
    if (!earlier) return refused("NESSUNA DECISIONE N. " + c.operands[0]);
    // Only these three kinds can be undone by number. Any other, a revoke included, is refused
    // here.
    if (earlier->kind != "penalty" && earlier->kind != "status" && earlier->kind != "time") {
        return refused("LA DECISIONE N. " + c.operands[0] +
                       " NON SI REVOCA: SI CAMBIA CON UNA NUOVA (entries, stage, rules)");
    }
    if (earlier->revokedBy != 0) {
        return refused("LA DECISIONE N. " + c.operands[0] + " E' GIA' REVOCATA DALLA N. " +
                       std::to_string(earlier->revokedBy));
    }
    Decision d;
    d.kind = "revoke";
    d.car = earlier->car;
    d.stage = earlier->stage;
    d.revokes = *n;
    // The earlier decision's texts change places: one that went from "NESSUNA" to a penalty is
    // recorded as going from that penalty back to "NESSUNA".
    d.before = earlier->after;
    d.after = earlier->before;
    d.reason = reason;
    int64_t id = record(c, d, problem);
    if (id == 0) {
        // The check on revokedBy ran before this transaction, so another revoke can get in
        // between. A problem that mentions UNIQUE is taken as that case and turned into a plain
        // answer; other problems are passed on as they are.
        return refused(problem.find("UNIQUE") != std::string::npos
                           ? "LA DECISIONE N. " + c.operands[0] + " E' GIA' REVOCATA"
                           : problem);
    }
    return did(saidDecision(id, "REVOCATA LA N. " + c.operands[0] + " (VETTURA " + shown(d.car) +
                                    ": " + d.before + " -> " + d.after + ")"));
}
