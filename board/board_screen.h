// The board on the 80x25 text screen, for a second terminal at race
// direction: one stage at a time, the lists side by side.
//
//   row 1      title in 15 on 1, clock at columns 70-77
//   row 2      the stage, its counts of cars, the limit, and PROVA LIBERA
//              (every car started has finished) or ANNULLATA
//   row 3      headings: IN PROVA, ARRIVATI, PARTITI
//   rows 4-18  the three lists (cars on the stage past the limit in 15 on 4)
//   row 19     headings: ARRIVATI SENZA PARTENZA, RIGHE NON ATTRIBUITE,
//              FOGLI RIPETUTI
//   rows 20-23 those lists
//   row 24     the journal's state, or why it cannot be read; at its end in
//              15 on 4 "IN RITARDO" and the count of cars late on the stage
//   row 25     the keys
//
// That is the view of the stage's lists. The stage's classification shows in
// rows 3-18 the finished cars by time (position, car, time, gaps to the
// leader and to the car in front, sheet), and in rows 19-23 the cars on the
// stage, the unreadable times and the cars with differing times. The overall
// standings show in rows 2-18 the classified cars by total, and in rows 19-23
// the cars listed apart: those that lack a stage (with the stages they
// lack), those retired, not started or disqualified, and those not entered.
// Times and gaps are in the precision the times were typed in.
//
// With the results office's entry list, the class and crew of each car take
// the place of the gap to the car in front; the office's decisions on a car
// of the stage end its entry, with their reasons; the standings say in row 2
// that they are not official and which issue was published last, and in
// row 24 that stamp and time. Texts of the office (UTF-8) are shown
// in the screen's glyphs.
//
// Received texts go into the cells byte for byte, shown as their glyphs; a
// text too long for its place ends in a "»" glyph.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_set>

#include "board/journal_read.h"
#include "board/office.h"
#include "board/results.h"
#include "board/stage_board.h"

inline constexpr int kMainListRows = 15;
inline constexpr int kCheckListRows = 4;

// What the screen shows: the stage's lists, its classification, or the
// overall standings.
enum class BoardView { lists, classification, standings };

// What the screen shows, held once by the program.
struct BoardScreen {
    JournalView view;  // the latest reading
    BoardView shown = BoardView::lists;
    StageBoard board;                    // the stage shown, worked out from view
    StageClassification classification;  // of board
    Standings standings;                 // worked out in the standings view only
    Office office;                       // what the results office decided
    // The cars seen late, by stage: a car that becomes late rings the bell
    // once (those late when their stage is first read here are noted only).
    std::map<Text, std::unordered_set<Text>> lateSeen;
    int32_t limitMinutes = 0;
    int16_t scroll = 0;  // first entry shown of every list
    Text path;           // the journal's file, for row 24
    int64_t readAt = 0;  // when view was read (Unix seconds)
};

// Writes text into width cells of the screen model from (row, column):
// padded with blanks, or cut with the "»" glyph in the last cell.
void putText(int row, int column, const Text& text, int width, uint8_t colour);

// Draws the whole screen from the record.
void drawBoardScreen(const BoardScreen& s);

// The largest scroll that still shows an entry of the longest list of the
// view shown.
int16_t maxScroll(const BoardScreen& s);
