// The results of the whole journal as the whole-journal faces show them (the
// front page, the overall standings), read without building every stage's
// lists: two plain passes over the journal's tables (the sheets, then the car
// lines in the order they arrived), in parts side by side, with each car and stage held as a
// number, each stage time read once, and only the few lines a face lists read in full. What comes
// out is what the stages' boards and classifications (stage_board.h, standings.h) give for the same
// sheets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/journal_parts.h"
#include "board/journal_read.h"
#include "board/standings.h"

// A stage at a glance: its counts as on its board and classification, its
// first few classified cars and its first few cars on the stage.
struct StageSummary {
    Text stage;
    int32_t sheets = 0;
    size_t started = 0;   // start lines with a car
    size_t finished = 0;  // finish lines with a car
    size_t onStage = 0;
    size_t classified = 0;
    size_t finishedWithoutStart = 0;
    size_t unplaced = 0;
    size_t repeated = 0;
    size_t missing = 0;  // controls with gaps in their sheet numbers
    size_t unreadable = 0;
    size_t conflicting = 0;
    std::vector<ClassifiedCar> leaders;    // the first of the classification
    std::vector<OnStageCar> firstOnStage;  // the first on the stage, longest first
};

// What the whole-journal faces show: every stage at a glance, in stage order,
// and the overall standings in full.
struct JournalResults {
    std::vector<StageSummary> stages;
    Standings standings;
};

// The summary of a stage from its board and classification, with its first
// `leaders` classified cars and first `onStage` cars on the stage.
StageSummary summarizeStage(const StageBoard& board, const StageClassification& classification,
                            size_t leaders, size_t onStage);

// Within a reader on the journal at path (journal_read.h; db its
// connection): the results of every stage of `view` at now (Unix seconds),
// cars on a stage late past limitMinutes, each stage with its first `leaders`
// classified cars and first `onStage` cars on the stage. A large journal is
// read in parts of at least `leastPerPart` sheets side by side
// (journal_parts.h). False when SQLite fails.
bool readResultsOn(const std::string& path, sqlite3* db, const JournalView& view, int64_t now,
                   int32_t limitMinutes, size_t leaders, size_t onStage, JournalResults& results,
                   int64_t leastPerPart = kLeastSheetsPerPart);

// Reads the journal at path and gives its results (as readResultsOn) with the
// view they come from (its problem set when it cannot be read).
JournalView readJournalResults(const std::string& path, int64_t now, int32_t limitMinutes,
                               size_t leaders, size_t onStage, JournalResults& results);
