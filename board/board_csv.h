// A stage's results as CSV for the results office: UTF-8, CR LF line ends,
// every field quoted. One row per line of the board: "ARRIVATO" (or
// "ARRIVATO SENZA PARTENZA"), "IN PROVA", "PARTITO", "RIGA NON ATTRIBUITA".
// Received texts are converted from code page 437 and otherwise kept as they
// are, except that a field a spreadsheet would take for a formula (one that
// begins with =, +, -, @, a tab or CR) gets a leading apostrophe.
#pragma once

#include <string>

#include "board/stage_board.h"

// The CSV text of the board: a header row, then the rows.
std::string stageCsv(const StageBoard& board);

// One field (already UTF-8): quoted, inner quotes doubled, neutralised when
// it would begin a formula.
std::string csvField(const std::string& text);
