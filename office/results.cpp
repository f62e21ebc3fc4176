// The command line of crresults: the options, the command, and its outcome.
#include "office/results.h"

#include <ostream>

#include "office/commands.h"

// Written by hand beside the table in shapes(), which is what the program obeys. A command or
// option changed there has to be changed here too. It is printed for --help and after errors in
// the shape of the command line.
const char* const kResultsUsage =
    "uso: crresults [--db PATH] [--office PATH] COMANDO ... | --help | --version\n"
    "  entries FILE.csv\n"
    "  stage N [--name TESTO] [--max MINUTI] [--cancel | --restore] [--reason TESTO]\n"
    "  rules [--tiebreak first|last] [--precision seconds|tenths|hundredths]\n"
    "  penalty VETTURA PROVA|- DURATA --reason TESTO\n"
    "  status VETTURA RIT|NP|SQ [--stage N] --reason TESTO\n"
    "  time VETTURA PROVA TEMPO --reason TESTO\n"
    "  revoke NUMERO --reason TESTO\n"
    "  log [--csv]\n"
    "  show [PROVA|TOTALE] [--class CLASSE]\n"
    "  publish provisional|official [--after PROVA] [--out CARTELLA]\n"
    "  print NUMERO [--out CARTELLA]\n"
    "ogni decisione accetta --by NOME (altrimenti CR_OPERATOR, poi l'utente)";

namespace {

// What one command accepts. runResults checks a command line against its row before it calls run,
// so a command function may read its least number of operands without testing for them.
struct CommandShape {
    const char* name;
    size_t leastOperands;
    size_t mostOperands;
    std::set<std::string> options;  // the options it takes besides --db, --office
    Outcome (*run)(const Command&);
};

// Built on the first call and kept, so the table does not depend on the order in which global
// objects are initialised. A new command needs a row here, and its options must also be in one of
// the two sets below.
const std::vector<CommandShape>& shapes() {
    static const std::vector<CommandShape> kShapes = {
        {"entries", 1, 1, {"--reason", "--by"}, entriesCommand},
        {"stage",
         1,
         1,
         {"--name", "--max", "--cancel", "--restore", "--reason", "--by"},
         stageCommand},
        {"rules", 0, 0, {"--tiebreak", "--precision", "--reason", "--by"}, rulesCommand},
        {"penalty", 3, 3, {"--reason", "--by"}, penaltyCommand},
        {"status", 2, 2, {"--stage", "--reason", "--by"}, statusCommand},
        {"time", 3, 3, {"--reason", "--by"}, timeCommand},
        {"revoke", 1, 1, {"--reason", "--by"}, revokeCommand},
        {"log", 0, 0, {"--csv"}, logCommand},
        {"show", 0, 1, {"--class"}, showCommand},
        {"publish", 1, 1, {"--after", "--out", "--by"}, publishCommand},
        {"print", 1, 1, {"--out"}, printCommand},
    };
    return kShapes;
}

// These take the next argument as their value, whatever the command. parse does not yet ask
// whether the command allows them; runResults does that afterwards, when the name is certain.
const std::set<std::string> kValueOptions = {"--db",    "--office", "--by",       "--reason",
                                             "--name",  "--max",    "--tiebreak", "--precision",
                                             "--stage", "--class",  "--after",    "--out"};
const std::set<std::string> kFlags = {"--cancel", "--restore", "--csv"};

// Reads the arguments into c. False with `problem` for an unknown option, an
// option without its value or given twice.
bool parse(const std::vector<std::string>& args, Command& c, std::string& problem) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (kValueOptions.count(a)) {
            if (i + 1 >= args.size()) {
                problem = "MANCA IL VALORE DI " + a;
                return false;
            }
            // The value is taken whatever it looks like, so "--reason --csv" makes "--csv" the
            // reason. emplace does not replace an existing value, and its false result is how an
            // option given twice is noticed.
            if (!c.values.emplace(a, args[++i]).second) {
                problem = a + " DATO DUE VOLTE";
                return false;
            }
        } else if (kFlags.count(a)) {
            c.flags.insert(a);
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            problem = "OPZIONE SCONOSCIUTA " + a;
            return false;
        } else if (c.name.empty()) {
            c.name = a;
        } else {
            c.operands.push_back(a);
        }
    }
    return true;
}

}  // namespace

int runResults(const std::vector<std::string>& args, const ResultsContext& context,
               std::ostream& out, std::ostream& err) {
    // Help is given when it is the one argument. Beside other arguments "--help" is refused as an
    // unknown option, and "-h" is an ordinary word.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kResultsUsage << "\n";
        return 0;
    }
    Command c;
    // The command keeps a pointer to the caller's context and not a copy. That holds because it is
    // run and dropped within this call.
    c.context = &context;
    std::string problem;
    if (!parse(args, c, problem)) {
        err << "crresults: " << problem << "\n" << kResultsUsage << "\n";
        return 1;
    }
    if (c.values.count("--db")) c.dbPath = c.value("--db");
    if (c.values.count("--office")) c.officePath = c.value("--office");
    // Giving --by is what counts, not what it contains: a blank name replaces the one from the
    // surroundings and reaches the command, which can then refuse it.
    c.by = c.values.count("--by") ? c.value("--by") : context.by;
    for (const CommandShape& shape : shapes()) {
        if (c.name != shape.name) continue;
        for (const auto& [option, value] : c.values) {
            // --db and --office belong to every command, so no row lists them. Any other option
            // has to be in the row, and "log --reason x" stops here before the command has run.
            if (option != "--db" && option != "--office" && !shape.options.count(option)) {
                err << "crresults: " << c.name << " NON PREVEDE " << option << "\n";
                return 1;
            }
        }
        for (const std::string& flag : c.flags) {
            if (!shape.options.count(flag)) {
                err << "crresults: " << c.name << " NON PREVEDE " << flag << "\n";
                return 1;
            }
        }
        if (c.operands.size() < shape.leastOperands || c.operands.size() > shape.mostOperands) {
            err << "crresults: " << c.name << ": ARGOMENTI ERRATI\n" << kResultsUsage << "\n";
            return 1;
        }
        Outcome o = shape.run(c);
        if (!o.done) {
            err << "crresults: " << o.said << "\n";
            return 1;
        }
        out << o.said;
        out.flush();
        // The flush brings out a write error that would otherwise stay in the buffer, so output
        // lost to a full disk gives exit status 1.
        return out ? 0 : 1;
    }
    // Reached when no row has the name, since a matching row returns from inside the loop. An
    // empty name means that the line held options alone.
    err << "crresults: " << (c.name.empty() ? "MANCA IL COMANDO" : "COMANDO SCONOSCIUTO " + c.name)
        << "\n"
        << kResultsUsage << "\n";
    return 1;
}
