// The commands of crresults, each on one parsed command line. Shared by the
// command files; results.h is the program's interface.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "board/journal_read.h"
#include "board/office.h"
#include "office/results.h"

// One parsed command line.
struct Command {
    std::string dbPath = "results.db";
    std::string officePath = "office.db";
    std::string name;                           // the command
    std::vector<std::string> operands;          // after the command
    std::map<std::string, std::string> values;  // --option VALUE
    std::set<std::string> flags;                // --flag
    std::string by;                             // --by, else the context's
    const ResultsContext* context = nullptr;

    bool has(const std::string& option) const {
        return values.count(option) != 0 || flags.count(option) != 0;
    }
    std::string value(const std::string& option) const {
        auto it = values.find(option);
        return it == values.end() ? std::string() : it->second;
    }
};

// What a command answers: the lines it printed, or why it refused.
struct Outcome {
    bool done = false;
    std::string said;
};

inline Outcome refused(const std::string& why) {
    return {false, why};
}
inline Outcome did(const std::string& what) {
    return {true, what};
}

// The decisions and settings (decide.cpp).
Outcome entriesCommand(const Command& c);
Outcome stageCommand(const Command& c);
Outcome rulesCommand(const Command& c);
Outcome penaltyCommand(const Command& c);
Outcome statusCommand(const Command& c);
Outcome timeCommand(const Command& c);
Outcome revokeCommand(const Command& c);

// The record and the classification (publish.cpp).
Outcome logCommand(const Command& c);
Outcome showCommand(const Command& c);
Outcome publishCommand(const Command& c);
Outcome printCommand(const Command& c);

// The office as it stands; false with `problem` when office.db is not the
// office's or cannot be read.
bool currentOffice(const Command& c, Office& office, std::string& problem);

// The stage a typed stage names: the journal's text for it when a sheet
// names it, else the text controls would send (a number with its sign
// position).
Text stageText(const JournalView& journal, const std::string& typed);
