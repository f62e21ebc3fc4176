// The results as CSV for the results office: UTF-8, CR LF line ends. Numbers
// (stage and sheet numbers that are numbers, positions, seconds, minutes)
// stand as numbers; every text is quoted. Received texts are converted from
// code page 437 and otherwise kept as they are, except that a field a
// spreadsheet would take for a formula (one that begins with =, +, -, @, a
// tab or CR) gets a leading apostrophe. Times are given as typed and, where
// they read as a duration, in seconds (a classified car's in seconds as
// classified: the office's time, cut to the precision, penalties included).
#pragma once

#include <string>

#include "board/office.h"
#include "board/results.h"
#include "board/stage_board.h"

// The CSV of one stage: a header row, then one row per line of the board, by
// state: "ARRIVATO" (or "ARRIVATO SENZA PARTENZA") in the order of the
// classification with position, seconds and gap to the leader; "ARRIVATO
// ANCORA" (the same car and time on a further line); "TEMPI DIVERSI";
// "TEMPO ILLEGGIBILE"; "IN RITARDO", "IN PROVA" or "RITIRATA" for a car on
// the stage; "PARTITO"; "RIGA NON ATTRIBUITA"; then
// "FOGLI MANCANTI" per control, the missing numbers in FOGLIO; then a
// "DECISIONE" row per decision of the results office on the stage (what it
// did in TEMPO, its value in SECONDI, its reason in MOTIVO). A stage clear
// or cancelled says so first, in a row "PROVA LIBERA" or "ANNULLATA". DA
// VEDERE says "NUMERO" for a car text that is no plain car number. PILOTA,
// NAVIGATORE and CLASSE are the car's entry's, when the entry list has it.
std::string stageCsv(const StageBoard& board, const StageClassification& classification,
                     const Office& office = Office{});
// The same with the office's entry list looked up already (one for every
// stage of an export).
std::string stageCsv(const StageBoard& board, const StageClassification& classification,
                     const Entries& entries);

// The CSV of the overall standings: "CLASSIFICATO" rows with position, total
// and gap; then "INCOMPLETO" rows with the stages the car lacks; then a row
// per car with a status ("RITIRATA", "NON PARTITA", "SQUALIFICATA") and per
// car not entered ("NON ISCRITTA"); then a "DECISIONE" row per penalty on
// no stage. Each row ends with the car's class, its place and gap in it, its
// crew (from the entry list), its penalty and the office's reason.
std::string standingsCsv(const Standings& standings, const Office& office = Office{});

// One field (already UTF-8): quoted, inner quotes doubled, neutralised when
// it would begin a formula.
std::string csvField(const std::string& text);
