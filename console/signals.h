// The process-wide signal settings both programs share, apart from the
// terminal's own (terminal.h).
//
// A write to a pipe or FIFO whose reader has gone (SIGPIPE) and a write past
// the file-size limit (SIGXFSZ) would end the program by default. Here they are
// failures of that one write, as any other: write(2) answers EPIPE or EFBIG,
// the record it was for (printer, log) is marked, and the program goes on.
#pragma once

// Ignores SIGPIPE and SIGXFSZ for the rest of the process's life. Safe to call
// more than once.
void ignoreWriteSignals();
