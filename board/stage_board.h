// What race direction's board shows for one stage, worked out from the
// recorded sheets: cars started, cars finished with their times, cars still
// on the stage (longest first, marked late past the stage's longest expected
// time), cars finished without a start record, lines that name no car, and
// sheets that came more than once.
//
// Without an entry list, car numbers are compared as received, byte for
// byte: "12" and " 12" are two cars, so a car typed differently at the two
// controls stands both on the stage and among the finished without start,
// for race direction to see. With the results office's entry list, a car
// text is the entry whose number it is, blanks aside and by value ("12",
// " 12" and "012" are entry 12). A line whose car text is empty or only
// blanks names no car.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "board/journal_read.h"
#include "board/office.h"
#include "console/text.h"

// One car line and the sheet it came on.
struct BoardLine {
    Text car;
    Text time;  // finish lines only
    SheetKind kind = SheetKind::start;
    Text sheetNumber;
    Text sender;
    int16_t position = 0;
    int64_t arrived = 0;   // the sheet's first arrival, Unix seconds
    bool noStart = false;  // a finish line whose car no start line of the stage names
    // The car's entry in the office's list the board was read with, looked
    // up once as the line was read; null when it has none or none was
    // looked up (Entries looks again).
    const OfficeEntry* entry = nullptr;
};

// A car started and not finished: its first start line, how long ago that
// arrived, and whether it is late (past the stage's longest expected time)
// or retired on this stage by the results office (then never late).
struct OnStageCar {
    BoardLine start;
    int32_t minutes = 0;  // whole minutes since the start sheet arrived
    bool late = false;
    bool retired = false;
};

// A sheet that came more than once: identical copies (repeats), or a sheet
// number used again with other lines (numberReused).
struct RepeatedSheet {
    SheetKind kind = SheetKind::start;
    Text sheetNumber;
    Text sender;
    int32_t repeats = 0;
    bool numberReused = false;
    int64_t arrived = 0;
    int64_t lastArrived = 0;
};

// The sheet numbers missing from what one control sent for the stage: the
// gaps in the sequence from 1 to the highest number it sent, as ranges
// (first, last). Sheets whose number is no number are not counted.
struct MissingSheets {
    SheetKind kind = SheetKind::start;
    Text sender;
    std::vector<std::pair<int32_t, int32_t>> ranges;
};

// The ranges as race direction reads them: "3-4, 7".
Text missingText(const MissingSheets& m);

struct StageBoard {
    Text stage;
    int32_t sheets = 0;                           // sheets of this stage
    int32_t limitMinutes = 0;                     // the longest expected time used; 0: none
    bool cancelled = false;                       // by the results office
    size_t startedCars = 0;                       // cars with a start line
    size_t finishedCars = 0;                      // cars with a finish line
    size_t carsOnStage = 0;                       // of onStage, those not retired
    size_t lateCars = 0;                          // of onStage, those late
    std::vector<BoardLine> started;               // start lines with a car, as they arrived
    std::vector<BoardLine> finished;              // finish lines with a car, as they arrived
    std::vector<OnStageCar> onStage;              // started and not finished, longest first
    std::vector<BoardLine> finishedWithoutStart;  // finished, no start line with that car
    std::vector<BoardLine> unplaced;              // lines that name no car, as they arrived
    std::vector<RepeatedSheet> repeated;          // as they first arrived
    std::vector<MissingSheets> missing;           // controls with gaps, by sender then kind

    // Every car started has finished or retired: the stage is clear.
    bool clear() const { return startedCars > 0 && carsOnStage == 0; }
};

// The board of `stage` from recorded sheets (sheets of other stages are
// passed over), at `now` (Unix seconds). A car on the stage is late when
// more minutes have passed since its start sheet arrived than the office's
// longest expected time for the stage, or else than limitMinutes; a limit of
// 0 or less marks none.
StageBoard buildStageBoard(const Text& stage, const std::vector<JournalSheet>& sheets, int64_t now,
                           int32_t limitMinutes, const Office& office = Office{});

// The minutes and late marks of the cars on the stage worked out again at
// now, with the board's limitMinutes, and the list put in its order again.
void recountOnStage(StageBoard& board, int64_t now);

// A sheet's kind as the board writes it: "P" for a start sheet, "A" for a
// finish sheet.
inline const char* kindLetter(SheetKind k) {
    return k == SheetKind::start ? "P" : "A";
}

// Whether a car text names a car: anything but blanks.
bool namesCar(const Text& car);

// Whether a car text is a plain car number: digits only. Any other (letters,
// blanks, signs) is shown as received and flagged for a look.
bool plainCarNumber(const Text& car);

// The office's entry list, looked up by car text: a car text is the entry
// whose number it is, blanks aside, or a number of the same value.
class Entries {
  public:
    explicit Entries(const Office& office);

    // The entry the car text is; null when there is none.
    const OfficeEntry* of(const Text& car) const;

    // The car a text names: its entry's number when it has an entry, else
    // the text as received.
    Text key(const Text& car) const;

    // The same for a line, by the entry looked up when it was read when
    // that is of this list, else by its car text.
    const OfficeEntry* of(const BoardLine& line) const;
    Text key(const BoardLine& line) const;

    bool empty() const { return byNumber_.empty(); }
    size_t size() const { return keys_.size(); }

    // The place in the list of the entry a line found as it was read; none
    // when it found none or found it in another list.
    std::optional<size_t> placeOf(const BoardLine& line) const;

  private:
    std::unordered_map<Text, const OfficeEntry*> byNumber_;
    const OfficeEntry* first_ = nullptr;  // the list's entries, in its order
    std::vector<Text> keys_;              // by entry: the car it is
};

// A stage's board worked out as its sheets are read, one by one (sheets of
// other stages are passed over): what is kept is the board's lists, not the
// sheets.
class StageBoardBuilder {
  public:
    // `entries`: the office's entry list looked up (one for a whole reading).
    StageBoardBuilder(const Text& stage, int32_t limitMinutes, const Office& office,
                      const Entries& entries);

    void add(const JournalSheet& sheet);

    // The board at `now` (Unix seconds), as buildStageBoard gives it.
    StageBoard finish(int64_t now);

  private:
    static constexpr uint8_t kStarted = 1, kFinished = 2, kListedOnStage = 4;
    const Office& office_;
    const Entries& entries_;
    StageBoard board_;
    // What each car did: an entry's by its place in the list, any other by
    // the car it names.
    std::vector<uint8_t> entered_;
    std::unordered_map<Text, uint8_t> cars_;
    std::map<std::pair<Text, int>, std::vector<int32_t>> numbers_;  // of each control's sheets

    uint8_t& car(const BoardLine& line);
    void listOnStage(int64_t now);
};

// A car text as the office's decisions name cars: blanks aside and, when it
// is a number, by its value ("012" and " 12" are "12").
Text looseCar(const Text& car);

// The office's settings of a stage (the stage as the sheets name it, or as
// the operator writes it: "3" for " 3"); null when it has none.
const OfficeStage* stageSettings(const Office& office, const Text& stage);

// The local time of day of t (Unix seconds) as "hh:mm:ss".
Text clockText(int64_t t);

// The local date and time of t as "yyyy-mm-dd hh:mm:ss".
Text dateTimeText(int64_t t);
