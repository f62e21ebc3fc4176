// crresults, the results office's program: the entry list, the stages'
// settings and the rules, the decisions on the record (penalties, statuses,
// corrected times, revocations), the log of them, the classification as the
// board computes it, and the numbered issues on paper.
//
//   crresults [--db PATH] [--office PATH] COMMAND ...
//
// Each command prints what it did and returns 0, or prints why it refused
// and returns 1, having changed nothing.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// What the program takes from its surroundings.
struct ResultsContext {
    std::string by;       // who decides, unless --by says: CR_OPERATOR, else the login name
    std::string printer;  // CR_PRINTER
    int64_t now = 0;      // Unix seconds
};

// The usage text.
extern const char* const kResultsUsage;

// Runs one command line (the arguments after the program's name), writing
// what it did to `out` and a refusal to `err`. Returns the exit status.
int runResults(const std::vector<std::string>& args, const ResultsContext& context,
               std::ostream& out, std::ostream& err);
