// The board as static files, for any web server, object store or content
// network to serve to spectators while race direction's laptop serves nobody:
//
//   index.html        the front page (standings and every stage at a glance)
//   totale.html       the overall standings in full
//   prova-N.html      each stage in full (a stage text of letters and digits
//                     by itself, any other by its bytes in hexadecimal:
//                     prova-xHEX.html)
//   classifica.json   the overall standings
//   totale.csv        the standings as --csv TOTALE gives them
//   prova-N.csv       each stage as --csv gives it
//   classifica-N.pdf  each issue the results office published: the file
//                     beside the journal and office.db, or for an issue
//                     whose PDF was written elsewhere, the one office.db
//                     keeps; the front page lists them
//
// Every file is written beside its place under a hidden name, synced, then
// renamed over it, so that a reader gets the old file or the new one, never
// part of one, and a power cut leaves one of them whole. The stages' files
// go first and the front page last, so that its links lead to files already
// there. The pages link to each other by these names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/board_options.h"
#include "board/board_page.h"
#include "board/office.h"
#include "board/results.h"

// The standings as JSON (UTF-8): when; that they are not official, with the
// latest issue (or null); the stages (a stage that is a number as that
// number); the classified cars (position, car, total as text and in seconds,
// gap and penalty in seconds, and with an entry list its class, place and
// gap in it, driver and codriver); the incomplete ones with the stages they
// lack; the cars with a status and its reason; the cars not entered; the
// penalties on no stage with their reasons; and each stage's marks (clear,
// cancelled, and every car late on it with its minutes).
std::string standingsJson(const Standings& standings, const std::vector<StageSummary>& stages,
                          const Office& office, int64_t now);

// Puts the file `from` in place of `to` whole, in one step (std::rename,
// which Windows refuses over a file that is there: MoveFileEx there).
bool renameOver(const std::string& from, const std::string& to);

// Reads the journal in one read transaction and writes every file into dir
// (made when it is missing): each stage's page and CSV as the stage is read,
// then the standings' files, then the front page. Returns false with the
// reason in problem when the journal cannot be read (the front page then says
// why) or a file cannot be written.
bool exportBoard(const std::string& path, const std::string& dir, int64_t now, int32_t limitMinutes,
                 std::string& problem, const Office& office = Office{});

// The export face: once, or every options.everySeconds until SIGINT, SIGTERM
// or SIGHUP, each time only when the journal or the results office's file
// has changed since the last export. Returns 0, or 1 when a single export
// failed.
int runBoardExport(const BoardOptions& options);
