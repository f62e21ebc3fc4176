// Parsing crboard's options.
#include "board/board_options.h"

#include <charconv>

const char* const kBoardUsage =
    "uso: crboard [--db ARCHIVIO] [--limit MINUTI]"
    " [--web PORTA | --csv PROVA | --csv TOTALE [--class CLASSE] | --export CARTELLA"
    " [--every SECONDI]]";

namespace {

bool wholeNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && at == end && !text.empty() && value >= low && value <= high;
}

}  // namespace

namespace {

// Which faces the options chose.
struct FacesChosen {
    bool web = false, csv = false, exported = false, every = false, carClass = false;
};

// Takes the value of one option into o; false with the problem when it is
// out of range.
bool takeValue(const std::string& name, const std::string& value, BoardOptions& o,
               FacesChosen& chosen, std::string& problem) {
    int64_t n = 0;
    if (name == "--db") {
        o.path = value;
    } else if (name == "--limit") {
        if (!wholeNumber(value, 0, kLongestLimitMinutes, n)) {
            problem = "--limit vuole i minuti, da 0 a " + std::to_string(kLongestLimitMinutes);
            return false;
        }
        o.limitMinutes = static_cast<int32_t>(n);
    } else if (name == "--web") {
        if (!wholeNumber(value, 0, 65535, n)) {
            problem = "--web vuole una porta, da 0 a 65535";
            return false;
        }
        o.port = static_cast<int>(n);
        chosen.web = true;
    } else if (name == "--class") {
        o.carClass = value;
        chosen.carClass = true;
    } else if (name == "--export") {
        o.exportDir = value;
        chosen.exported = true;
    } else if (name == "--every") {
        if (!wholeNumber(value, 1, kLongestEverySeconds, n)) {
            problem = "--every vuole i secondi, da 1 a " + std::to_string(kLongestEverySeconds);
            return false;
        }
        o.everySeconds = static_cast<int32_t>(n);
        chosen.every = true;
    } else {
        o.stage = value;
        chosen.csv = true;
    }
    return true;
}

}  // namespace

bool parseBoardOptions(int argc, const char* const* argv, BoardOptions& o, std::string& problem) {
    FacesChosen chosen;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            o.help = true;
            continue;
        }
        if (name != "--db" && name != "--limit" && name != "--web" && name != "--csv" &&
            name != "--export" && name != "--every" && name != "--class") {
            problem = "opzione sconosciuta: " + name;
            return false;
        }
        if (i + 1 >= argc) {
            problem = "manca il valore di " + name;
            return false;
        }
        if (!takeValue(name, argv[++i], o, chosen, problem)) return false;
    }
    if (int(chosen.web) + int(chosen.csv) + int(chosen.exported) > 1) {
        problem = "--web, --csv e --export non vanno insieme";
        return false;
    }
    if (chosen.every && !chosen.exported) {
        problem = "--every va con --export";
        return false;
    }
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
