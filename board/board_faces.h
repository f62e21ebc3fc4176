// crboard's entry and its two faces besides the text screen: the page served
// on this machine and the CSV of one stage.
#pragma once

#include "board/board_options.h"

// The program: reads the options and runs the face they choose. Returns the
// exit status: 0, 1 when the face could not do its work, 2 for wrong options.
int runBoard(int argc, const char* const* argv);

// Serves the page on 127.0.0.1 at options.port (0: a free port), saying the
// address on standard output, until SIGINT, SIGTERM or SIGHUP. Every request
// reads the journal anew. Returns 1 when the port cannot be taken, else 0.
int runBoardWeb(const BoardOptions& options);

// Writes the CSV of the stage options.stage to standard output. Returns 1
// (with a message on standard error) when the journal cannot be read or
// names no such stage, else 0.
int runBoardCsv(const BoardOptions& options);
