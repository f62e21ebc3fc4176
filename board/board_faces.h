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
// reads the journal anew. A request must arrive whole within two seconds; a
// request whose Host is not a loopback name is refused (421). Returns 1 when
// the port cannot be taken, else 0.
int runBoardWeb(const BoardOptions& options);

// Before the page face: makes the allocator keep no cache of freed memory per
// thread (each of the server's threads would keep one of its own, and the
// process would grow with every thread that has served a page). The setting
// is read when a program starts, so when it is not in the environment it is
// put there and the program (argv, as main was given it) runs again in
// place; returns when it is set, or when running again is not possible. A
// setting the user gave is kept.
void serveWithoutThreadCaches(const char* const* argv);

// Whether a Host header names this machine's loopback: 127.0.0.1, localhost
// (any letter case) or [::1], each with or without a port.
bool loopbackHost(const std::string& host);

// Writes the CSV of the stage options.stage to standard output. Returns 1
// (with a message on standard error) when the journal cannot be read or
// names no such stage, else 0.
int runBoardCsv(const BoardOptions& options);
