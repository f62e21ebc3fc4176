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
//
// Every file is written beside its place under a hidden name, then renamed
// over it, so that a reader gets the old file or the new one, never part of
// one. The pages link to each other by these names.
#pragma once

#include <cstdint>
#include <string>

#include "board/board_options.h"
#include "board/journal_parts.h"
#include "board/standings.h"

// The standings as JSON (UTF-8): when, the stages, the classified cars
// (position, car, total as text and in seconds, gap) and the incomplete ones
// with the stages they lack.
std::string standingsJson(const Standings& standings, int64_t now);

// Writes `content` to dir/name through a hidden file beside it and a rename.
// Returns false (and leaves no hidden file) when it cannot.
bool replaceFile(const std::string& dir, const std::string& name, const std::string& content);

// The allocator set up for exports one after another (the export face calls
// it once): the memory an export used kept for the next.
void keepExportMemory();

// The threads an export builds its files on: the machine's cores, at most 8.
unsigned exportThreads();

// Reads the journal and writes every file into dir, on `threads` threads
// (exportThreads() when 0): the journal read in as many parts side by side
// (journal_parts.h), then the stages' files, the standings and the front
// page from that one reading (parts of at least `leastPerPart` sheets); the
// stages' files first, the front page last. Returns
// false with the reason in problem when the journal cannot be read (the
// front page then says why) or a file cannot be written.
bool exportBoard(const std::string& path, const std::string& dir, int64_t now, int32_t limitMinutes,
                 std::string& problem, unsigned threads = 0,
                 int64_t leastPerPart = kLeastSheetsPerPart);

// The export face: once, or every options.everySeconds until SIGINT, SIGTERM
// or SIGHUP. Returns 0, or 1 when a single export failed.
int runBoardExport(const BoardOptions& options);
