// Parsing crboard's options.
#include "board/board_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>

// Turns the command line into a BoardOptions by looking up each argument in one table, whose rows
// say which member takes the value and which face flag it raises. Rules that span several options
// are checked after the loop, so the options may come in any order. The face is set last, once
// those checks pass; on a failure the members already filled stay filled.
const char* const kBoardUsage =
    "uso: crboard [--db ARCHIVIO] [--limit MINUTI]"
    " [--web PORTA | --csv PROVA | --csv TOTALE [--class CLASSE] | --export CARTELLA"
    " [--every SECONDI]]";

namespace {

// Which faces the options chose.
struct FacesChosen {
    // Flags of their own, since the values can't tell: --web 0 leaves port at its default of 0,
    // yet chooses the web face.
    bool web = false, csv = false, exported = false, every = false, carClass = false;
};

// An option with its value: a text, or a whole number from low to high (what
// it is of, for the problem: "i minuti"); and the face it chooses, if any.
struct Option {
    // In each row exactly one of text and number is set; low, high and numberOf are read only with
    // number.
    const char* name;
    std::string BoardOptions::*text;
    int32_t BoardOptions::*number;
    int32_t low, high;
    const char* numberOf;
    bool FacesChosen::*chooses;
};

const Option kOptions[] = {
    {"--db", &BoardOptions::path, nullptr, 0, 0, nullptr, nullptr},
    {"--limit", nullptr, &BoardOptions::limitMinutes, 0, kLongestLimitMinutes, "i minuti", nullptr},
    {"--web", nullptr, &BoardOptions::port, 0, 65535, "una porta", &FacesChosen::web},
    {"--csv", &BoardOptions::stage, nullptr, 0, 0, nullptr, &FacesChosen::csv},
    {"--class", &BoardOptions::carClass, nullptr, 0, 0, nullptr, &FacesChosen::carClass},
    {"--export", &BoardOptions::exportDir, nullptr, 0, 0, nullptr, &FacesChosen::exported},
    {"--every", nullptr, &BoardOptions::everySeconds, 1, kLongestEverySeconds, "i secondi",
     &FacesChosen::every},
};

bool wholeNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    const char* end = text.data() + text.size();
    // from_chars takes no leading space or plus sign, and stops at the first character that is no
    // digit: "30m" leaves at short of end and is refused.
    auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && at == end && !text.empty() && value >= low && value <= high;
}

}  // namespace

bool parseBoardOptions(int argc, const char* const* argv, BoardOptions& o, std::string& problem) {
    FacesChosen chosen;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            // Parsing goes on, so a wrong option after --help still fails.
            o.help = true;
            continue;
        }
        const Option* option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                            [&](const Option& x) { return name == x.name; });
        if (option == std::end(kOptions)) {
            problem = "opzione sconosciuta: " + name;
            return false;
        }
        if (i + 1 >= argc) {
            problem = "manca il valore di " + name;
            return false;
        }
        // Whatever follows is the value, even another option's name: "--csv --help" asks for the
        // stage "--help". A repeated option overwrites the earlier value.
        std::string value = argv[++i];
        int64_t n = 0;
        if (option->number && !wholeNumber(value, option->low, option->high, n)) {
            problem = name + " vuole " + option->numberOf + ", da " + std::to_string(option->low) +
                      " a " + std::to_string(option->high);
            return false;
        }
        if (option->text) o.*option->text = value;
        // The cast loses nothing: wholeNumber has held n within the row's int32_t bounds.
        if (option->number) o.*option->number = static_cast<int32_t>(n);
        if (option->chooses) chosen.*option->chooses = true;
    }
    if (int(chosen.web) + int(chosen.csv) + int(chosen.exported) > 1) {
        problem = "--web, --csv e --export non vanno insieme";
        return false;
    }
    if (chosen.every && !chosen.exported) {
        problem = "--every va con --export";
        return false;
    }
    // Compares the final stage, so --class may precede --csv TOTALE.
    if (chosen.carClass && (!chosen.csv || o.stage != kStandingsName || o.carClass.empty())) {
        problem = "--class vuole una classe e va con --csv TOTALE";
        return false;
    }
    o.face = chosen.web        ? BoardFace::web
             : chosen.csv      ? BoardFace::csv
             : chosen.exported ? BoardFace::exported
                               : BoardFace::screen;
    return true;
}
