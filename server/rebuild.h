// crrebuild: makes the results journal again from "LOG", the record that
// holds every sheet race direction acknowledged. Every sheet block the log
// holds (log_blocks.h) is recorded, in order, as race direction records it
// (repeats counted, reused numbers marked), with the moment its heading shows.
//
//   crrebuild [--log FILE] [--db FILE] [--replace] [--force]
//
// --log: the log to read ("LOG", a regular file only); --db: the journal to
// make ("results.db"). An existing journal is replaced only with --replace,
// and only when no program has it open (crbase and crboard stopped): the new
// journal is made beside it and put in its place whole. It never makes a
// journal worse: a log with no sheet, or one that gives fewer sheets than the
// journal it would replace, is refused unless --force is given.
#pragma once

// Runs the command. Returns the exit status: 0 done (the count of sheets on
// standard output), 1 when the log cannot be read, is no regular file, or
// would make the journal worse, or the journal cannot be made or replaced, 2
// for wrong arguments; each failure with a message on standard error, in
// Italian as the programs speak.
int runRebuild(int argc, const char* const* argv);
