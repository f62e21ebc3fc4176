// What the results office has decided, as the results engine reads it: the
// entry list, each stage's settings, the rally's rules and the decisions in
// force (penalties, statuses, corrected times). The office keeps these in
// office.db beside the journal; the journal itself stays the record of what
// race direction received and is never changed by them. An empty Office (no
// office.db) gives the board as the sheets alone make it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A crew of the entry list. `number` is the car number as the list gives it.
struct OfficeEntry {
    std::string number;
    std::string driver;
    std::string codriver;
    std::string car;
    std::string carClass;
    std::string group;
    std::string team;
};

// A stage's own settings. `stage` is the stage as the sheets name it.
struct OfficeStage {
    std::string stage;
    std::string name;
    int32_t maxMinutes = 0;  // longest expected time; 0 = the board's default
    bool cancelled = false;  // left out of the standings, shown as cancelled
};

// Countback and precision of stage times.
enum class Tiebreak { first, last };
enum class Precision { seconds, tenths, hundredths };

struct OfficeRules {
    Tiebreak tiebreak = Tiebreak::first;
    Precision precision = Precision::tenths;
};

// A penalty in force: `stage` empty for one on no stage (a time control).
struct OfficePenalty {
    int64_t id = 0;
    std::string car;
    std::string stage;
    int64_t hundredths = 0;
    std::string reason;
};

enum class CarStatus { retired, notStarted, disqualified };

// A status in force: retired (on `stage`, which may be empty), did not
// start, disqualified.
struct OfficeStatus {
    int64_t id = 0;
    std::string car;
    CarStatus status = CarStatus::retired;
    std::string stage;
    std::string reason;
};

// A car's time on a stage set by the office, in place of what was typed.
struct OfficeTime {
    int64_t id = 0;
    std::string car;
    std::string stage;
    int64_t hundredths = 0;
    std::string text;  // as the office typed it
    std::string reason;
};

// The latest published classification, for the board to show beside the
// live one (issue 0: nothing published yet).
struct OfficeIssue {
    int64_t number = 0;
    std::string stamp;  // "CLASSIFICA PROVVISORIA N. 3 dopo la PS 5"
    std::string issuedAt;
};

struct Office {
    OfficeRules rules;
    std::vector<OfficeEntry> entries;  // empty: no entry list
    std::vector<OfficeStage> stages;
    std::vector<OfficePenalty> penalties;
    std::vector<OfficeStatus> statuses;
    std::vector<OfficeTime> times;
    OfficeIssue latest;
    std::vector<OfficeIssue> issues;  // every published issue, the first first
};
