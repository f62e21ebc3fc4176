// crboard's entry and its two faces besides the text screen: the page served
// on this machine and the CSV of one stage.
#pragma once

#include <string>

#include "board/board_options.h"

// The program: reads the options and runs the face they choose. Returns the
// exit status: 0, 1 when the face could not do its work, 2 for wrong options.
int runBoard(int argc, const char* const* argv);

// Serves the page on 127.0.0.1 at options.port (0: a free port), saying the
// address on standard output, until SIGINT, SIGTERM or SIGHUP. Every request
// reads the journal anew. However many clients are slow or silent, a request
// that arrives whole is answered: a request has two seconds from its
// connection to arrive whole, and beyond a bound of connections the oldest
// still arriving is closed. A request whose Host is not a loopback name is
// refused (421). Returns 1 when the port cannot be taken (another program
// listens there), else 0.
int runBoardWeb(const BoardOptions& options);

// Writes the CSV of the stage options.stage (or of the standings, of one
// class with options.carClass) to standard output. Returns 1 (with a
// message on standard error) when the journal cannot be read or names no
// such stage, or the entry list has no car of the class, else 0.
int runBoardCsv(const BoardOptions& options);
