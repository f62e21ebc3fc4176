// The results engine: every rule of the board's results, used by every face
// (the text screen, the page, the CSV, the JSON, the export) and by the
// results office's program.
//
//   classifyStage   one stage's classification from its board (stage_board.h)
//   tallyStage      a stage's classification added to the standings' tally
//   standings       the overall standings from the tally, of every car or of
//                   one class
//   readResults     the journal read in one read transaction, stage by stage:
//                   each stage's board and classification handed to the
//                   caller, then the standings
//   readStageBoard  one stage's board read from the journal
//
// Each takes what the results office decided (office.h); an empty Office
// gives the results as the sheets alone make them, under the default rules.
// A program of its own reads a stage, and the standings overall and of a
// class, as the board's faces do:
//
//   StageBoard board;
//   JournalView v = readStageBoard(path, "3", now, 0, office, board);
//   StageClassification three = classifyStage(board, office);
//   JournalResults r;
//   v = readResults(path, now, 0, office, r);  // r.standings: every car
//   Standings a = standings(r.tally, office, "A");
//
// (v.readable false: v.problem says why; board.stage empty: no such stage.)
//
// The rules:
//   - A car's time on a stage is the office's time for it when there is one,
//     else the time as typed; cut down (never rounded) to the rules'
//     precision; plus the car's penalties on that stage. A typed time that
//     fits no form (stage_time.h) is unreadable, never guessed. A car that
//     came on two finish lines with one time counts once; with two times it
//     is not classified on the stage but listed among the conflicts with
//     every line it came on, for race direction to settle.
//   - Equal stage times share a position; the next counts every car ahead.
//     In a class (the entry list's) the same, among the cars of the class:
//     on a stage and in the standings alike.
//   - The standings count the stages with a classified car that the office
//     has not cancelled. A car's total is the sum of its times on them plus
//     its penalties on no stage. Equal totals are ordered by countback (the
//     better time on the first stage, then the next; from the last stage when
//     the rules say so) and share a position only when every stage time is
//     equal too; cars still equal stay in the order they first came.
//   - A car lacking a time on a counted stage (started and not finished, its
//     time unreadable or differing) is listed apart with the stages it lacks.
//     A car retired, not started or disqualified is listed apart with its
//     status; with an entry list, a car the list lacks is listed apart as not
//     entered.
//   - A stage time under half or over twice the stage's median is doubtful:
//     still classified, flagged for a look.
//   - Times and gaps are shown in the precision the times were typed in (the
//     finest of the stage's, or of the counted stages'), never finer than the
//     rules' precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/journal_read.h"
#include "board/office.h"
#include "board/stage_board.h"

// A classified car: its place, the car (its entry's number, or the text as
// received), the line its time came on (for a time the office set without
// a finish line, a line of the car and that time alone), the time and the
// gaps to the leader and to the car in front; its class, and its place and
// gap in it (the class empty, and the place 0, without an entry list or for
// a car the list gives no class).
struct ClassifiedCar {
    int32_t position = 0;
    Text car;
    BoardLine line;
    int64_t hundredths = 0;  // the time on the stage, penalties included
    int64_t penalty = 0;     // the penalties in it
    bool corrected = false;  // the time is the office's
    bool doubtful = false;   // under half or over twice the median
    int64_t gapLeader = 0;
    int64_t gapAhead = 0;
    Text carClass;
    int32_t classPosition = 0;
    int64_t classGap = 0;
};

// A decision of the results office in force, as the faces list it beside
// the results it bears on: a penalty, a time set in place of the typed one,
// or a status; the car as the results name it (its entry's number, or the
// text as the decision gives it). The reason is the office's, in UTF-8.
struct Decided {
    enum class Kind { penalty, time, status };
    Kind kind = Kind::penalty;
    int64_t id = 0;
    Text car;
    Text stage;              // empty: on no stage
    int64_t hundredths = 0;  // of a penalty or a time
    CarStatus status = CarStatus::retired;
    std::string reason;
};

struct StageClassification {
    Text stage;
    bool cancelled = false;                       // by the office: out of the standings
    Precision precision = Precision::hundredths;  // of the times and gaps shown
    std::vector<ClassifiedCar> classified;        // fastest first; equal times by arrival
    std::vector<OnStageCar> onStage;              // as on the board
    std::vector<BoardLine> unreadable;            // finish lines whose time fits no form
    std::vector<BoardLine> conflicting;           // every line of a car with differing times
    std::vector<BoardLine> again;                 // further lines of a classified car
    std::vector<Decided> decided;                 // the office's on the stage, in its order
};

// The classification of one stage from its board.
StageClassification classifyStage(const StageBoard& board, const Office& office = Office{});
// The same with the office's entry list looked up already (one for a whole
// reading, as readResults does).
StageClassification classifyStage(const StageBoard& board, const Office& office,
                                  const Entries& entries);

// A car of the overall standings, with its class and its place and gap in it
// (the class empty, and the place 0, without an entry list or for a car the
// list gives no class).
struct StandingCar {
    int32_t position = 0;
    Text car;
    int64_t total = 0;    // hundredths, penalties included
    int64_t penalty = 0;  // the penalties on no stage in it
    int64_t gapLeader = 0;
    int64_t gapAhead = 0;
    Text carClass;
    int32_t classPosition = 0;
    int64_t classGap = 0;
};

// A car that lacks a time on one or more of the counted stages.
struct IncompleteCar {
    Text car;
    int64_t total = 0;          // over the stages it has a time on
    std::vector<Text> lacking;  // the stages it lacks
};

// A car with a status the office gave: retired (on `stage`, when it says),
// not started or disqualified.
struct CarApart {
    Text car;
    CarStatus status = CarStatus::retired;
    Text stage;
    Text reason;
};

// "RITIRATA", "NON PARTITA", "SQUALIFICATA".
const char* statusText(CarStatus status);

// What a decision did, as every face writes it: "PENALITA' 0:10.0",
// "TEMPO 4:58.3", "RITIRATA"; durations in `precision`.
std::string decidedText(const Decided& d, Precision precision);

// A crew as every face writes it beside its car: "driver / codriver", or
// the one of them the entry list gives; in UTF-8.
std::string crewText(const OfficeEntry& entry);

// The live classification is not the office's: every face that shows it
// says so, with the latest published issue beside it.
inline constexpr const char* kNotOfficial = "CLASSIFICA NON UFFICIALE";

// The latest published issue as the faces name it beside kNotOfficial, in
// UTF-8: "ULTIMA PUBBLICATA: <stamp>, <issued at>", or "NESSUNA CLASSIFICA
// PUBBLICATA" for issue 0.
std::string latestIssueText(const OfficeIssue& latest);

struct Standings {
    std::vector<Text> stages;                     // the stages counted
    Precision precision = Precision::hundredths;  // of the totals and gaps shown
    std::vector<StandingCar> classified;          // fastest first
    std::vector<IncompleteCar> incomplete;        // the fewest lacking first, then by total
    std::vector<CarApart> apart;                  // with a status, in the office's order
    std::vector<Text> notEntered;                 // cars the entry list lacks, as first met
    std::vector<Decided> decided;                 // penalties on no stage, in force
};

// What the standings are made from, stage by stage: each car met on a
// counted stage, in the order first met, with its time on each.
struct StandingsTally {
    struct Car {
        Text car;
        std::vector<int64_t> times;  // by counted stage; -1: none
    };
    std::vector<Text> stages;
    Precision precision = Precision::seconds;
    std::vector<Car> cars;
    std::unordered_map<Text, size_t> index;  // by car
};

// Adds a stage to the tally: nothing when it is cancelled or has no
// classified car; else its classified cars, then every other car it names.
void tallyStage(StandingsTally& tally, const StageBoard& board, const StageClassification& c,
                const Office& office = Office{});
void tallyStage(StandingsTally& tally, const StageBoard& board, const StageClassification& c,
                const Entries& entries);

// The overall standings from the tally; of the cars of `carClass` alone
// when it is not empty.
Standings standings(const StandingsTally& tally, const Office& office = Office{},
                    const std::string& carClass = std::string());

inline constexpr size_t kLeadersShown = 3;   // a stage's leaders at a glance
inline constexpr size_t kOnStageShown = 10;  // cars on a stage at a glance

// A stage at a glance: its counts, its first classified cars and its first
// cars on the stage.
struct StageSummary {
    Text stage;
    bool cancelled = false;
    bool clear = false;
    Precision precision = Precision::hundredths;
    int32_t sheets = 0;
    size_t startedCars = 0;
    size_t finishedCars = 0;
    size_t onStage = 0;        // cars still out (not retired)
    size_t onStageListed = 0;  // cars on the stage's list, the retired included
    size_t lateCars = 0;
    size_t classified = 0;
    size_t finishedWithoutStart = 0;
    size_t unplaced = 0;
    size_t repeated = 0;
    size_t missing = 0;  // controls with gaps in their sheet numbers
    size_t unreadable = 0;
    size_t conflicting = 0;
    std::vector<ClassifiedCar> leaders;    // the first kLeadersShown of the classification
    std::vector<OnStageCar> firstOnStage;  // the first kOnStageShown on the stage
    std::vector<OnStageCar> late;          // every car late on the stage
};

StageSummary summarizeStage(const StageBoard& board, const StageClassification& c);

// What the whole-journal faces show: every stage at a glance, in stage order,
// and the overall standings; with the tally they come from, for the
// standings of a class (standings(tally, office, carClass)).
struct JournalResults {
    std::vector<StageSummary> stages;
    Standings standings;
    StandingsTally tally;
};

// Reads, in one read transaction, the board at now of the stage `name`
// names (exactly, or as the operator writes it: "3" for " 3"), sheet by
// sheet; the board's stage is empty when the journal names none. The view
// has the stages and, when it cannot be read, the problem.
JournalView readStageBoard(const std::string& path, const std::string& name, int64_t now,
                           int32_t limitMinutes, const Office& office, StageBoard& board);

// What a caller does with each stage as it is read (`view`: the stages, as
// read so far and readable); false stops the reading (the view is then not
// readable).
using StageVisitor =
    std::function<bool(const JournalView& view, const StageBoard&, const StageClassification&)>;

// Reads the journal at path in one read transaction, stage by stage in
// stage order, one stage in memory at a time: each stage's board at now
// (cars late past limitMinutes) and classification, handed to `each` when
// given, summed up into `results`, and the overall standings. The view has
// the stages and, when it cannot be read, the problem.
JournalView readResults(const std::string& path, int64_t now, int32_t limitMinutes,
                        const Office& office, JournalResults& results,
                        const StageVisitor& each = StageVisitor());
