// Results worked out from the boards of the stages: each stage's
// classification (the finished cars by their time) and the overall standings
// (the sum of each car's stage times).
//
// A car is the car text as received, byte for byte (as on the board). A car
// that came on two finish lines of a stage with the same time counts once;
// with two different times it is not classified on that stage but listed
// among the conflicts with every line it came on, for race direction to
// settle. A time that fits none of the forms of stage_time.h is listed as
// unreadable with the sheet it came on, never guessed.
#pragma once

#include <cstdint>
#include <vector>

#include "board/stage_board.h"

// A classified car: its place (equal times share one), the line its time came
// on, the time, and the gaps to the leader and to the car in front.
struct ClassifiedCar {
    int32_t position = 0;
    BoardLine line;
    int64_t hundredths = 0;
    int64_t gapLeader = 0;
    int64_t gapAhead = 0;
};

struct StageClassification {
    Text stage;
    std::vector<ClassifiedCar> classified;  // fastest first; equal times by arrival
    std::vector<OnStageCar> onStage;        // started and not finished, as on the board
    std::vector<BoardLine> unreadable;      // finish lines whose time fits no form
    std::vector<BoardLine> conflicting;     // every line of a car with differing times
    std::vector<BoardLine> again;           // further lines of a classified car, same time
};

// The classification of one stage from its board.
StageClassification classifyStage(const StageBoard& board);

// A car of the overall standings.
struct StandingCar {
    int32_t position = 0;
    Text car;
    int64_t total = 0;  // hundredths, over every stage of the standings
    int64_t gapLeader = 0;
    int64_t gapAhead = 0;
};

// A car of the standings' stages that is not classified on every one of them
// (its time there unreadable or differing counts as not classified).
struct IncompleteCar {
    Text car;
    int64_t total = 0;          // over the stages it is classified on
    std::vector<Text> lacking;  // the stages it is not classified on
};

struct Standings {
    std::vector<Text> stages;               // stages with at least one classified car
    std::vector<StandingCar> classified;    // classified on every one of them; fastest first
    std::vector<IncompleteCar> incomplete;  // lacking one or more; the fewest lacking first
};

// The overall standings from the stages' classifications, in stage order.
Standings buildStandings(const std::vector<StageClassification>& stages);

// Positions and gaps of a list sorted fastest first; equal times share a
// position, the next one counts every car ahead.
template <typename T, typename Time>
void placeAll(std::vector<T>& list, Time time) {
    for (size_t i = 0; i < list.size(); ++i) {
        int64_t t = time(list[i]);
        bool tie = i > 0 && time(list[i - 1]) == t;
        list[i].position = tie ? list[i - 1].position : static_cast<int32_t>(i + 1);
        list[i].gapLeader = t - time(list[0]);
        list[i].gapAhead = i > 0 ? t - time(list[i - 1]) : 0;
    }
}

// The standings' lists put in order, the cars in each as first met: the
// classified fastest first and placed, the incomplete by the fewest stages
// lacking, then by their partial total.
void orderStandings(Standings& s);

// Everything the journal's sheets give: each stage's board and
// classification, in stage order, and the standings over them.
struct BoardResults {
    std::vector<StageBoard> boards;
    std::vector<StageClassification> stages;
    Standings standings;
};

// The results of view (the sheets of every stage) at now (Unix seconds),
// cars on a stage late past limitMinutes. The sheets are moved out of view.
BoardResults resultsOf(JournalView& view, int64_t now, int32_t limitMinutes);
