// The classification as the board's results engine works it out, put in the
// rows the office shows, prints and publishes. This is the only place the
// office asks the engine for results: every rule (placing, ties, penalties,
// statuses) is the engine's, and what comes out here is laid out, never
// worked out again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/office.h"
#include "console/text.h"

// One row of a list: texts in UTF-8, as they are laid out.
struct ResultRow {
    std::string position;  // empty for a car listed apart
    std::string car;
    std::string crew;  // "driver / codriver"
    std::string carClass;
    std::string time;
    std::string gap;
    std::string note;  // why a car is listed apart, or a mark for a look
    // On a stage, a classified car's place in its class and its gap to the
    // class's leader (empty without a class).
    std::string classPosition;
    std::string classGap;
};

// One list: its heading, the cars classified, and the cars listed apart.
struct ResultTable {
    std::string title;
    std::vector<ResultRow> rows;
    std::vector<ResultRow> apart;
};

struct OfficeResults {
    bool readable = false;
    std::string problem;       // when not readable: why, for the operator
    std::vector<Text> stages;  // as the sheets name them, in stage order
    ResultTable overall;
    std::vector<ResultTable> classes;      // one per class of the entry list, in its order
    std::vector<ResultTable> stageTables;  // one per stage, as `stages`
};

// The results of the journal at journalPath with the office's decisions, at
// `now` (Unix seconds).
OfficeResults officeResults(const std::string& journalPath, const Office& office, int64_t now);

// The name the office uses for a stage text ("PS 5", "PS 5 MONTE GRAPPA").
std::string stageTitle(const Office& office, const Text& stage);
