// What race direction's board shows for one stage, worked out from the
// recorded sheets: cars started, cars finished with their times, cars still
// on the stage (longest first, marked late past the operator's limit), cars
// finished without a start record, lines that name no car, and sheets that
// came more than once.
//
// Car numbers are compared as received, byte for byte: "12" and " 12" are two
// cars, so a car typed differently at the two controls stands both on the
// stage and among the finished without start, for race direction to see.
// A line whose car text is empty or only blanks names no car.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "board/journal_read.h"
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
};

// A car on the stage: its first start line, and how long ago that arrived.
struct OnStageCar {
    BoardLine start;
    int32_t minutes = 0;  // whole minutes since the start sheet arrived
    bool late = false;    // more than the limit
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
    std::vector<BoardLine> started;               // start lines with a car, as they arrived
    std::vector<BoardLine> finished;              // finish lines with a car, as they arrived
    std::vector<OnStageCar> onStage;              // started and not finished, longest first
    std::vector<BoardLine> finishedWithoutStart;  // finished, no start line with that car
    std::vector<BoardLine> unplaced;              // lines that name no car, as they arrived
    std::vector<RepeatedSheet> repeated;          // as they first arrived
    std::vector<MissingSheets> missing;           // controls with gaps, by sender then kind
};

// The board of `stage` from recorded sheets (sheets of other stages are
// passed over), at `now` (Unix seconds). A car on the stage is late when more
// than limitMinutes have passed since its start sheet arrived; a limit of 0
// or less marks none.
StageBoard buildStageBoard(const Text& stage, const std::vector<JournalSheet>& sheets, int64_t now,
                           int32_t limitMinutes);

// Whether a car text names a car: anything but blanks.
bool namesCar(const Text& car);

// Whether a car text is a plain car number: digits only. Any other (letters,
// blanks, signs) is shown as received and flagged for a look.
bool plainCarNumber(const Text& car);

// The local time of day of t (Unix seconds) as "hh:mm:ss". Local time is
// the process's time zone, as it was when the first time was asked for on
// the thread: each thread keeps the hour it last showed.
Text clockText(int64_t t);

// The local date and time of t as "yyyy-mm-dd hh:mm:ss".
Text dateTimeText(int64_t t);

// clockText(t) and dateTimeText(t) appended to out.
void appendClockText(std::string& out, int64_t t);
void appendDateTimeText(std::string& out, int64_t t);
