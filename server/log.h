// The log "LOG" in the current folder: a byte stream appended across runs,
// holding a banner per start and, unchanged, every text the message window
// shows.
//
// The texts of one pass reach the file in one write(2), made before anything
// of that pass can reach the terminal (the server writes them before every
// screen flush) and at the end of the pass at the latest, so a crash of the
// program loses nothing that was shown; syncLog() puts them on disk, so a
// power cut loses at most the poll in progress. A write or sync that
// fails is skipped (the error trap is raised); the fault stays visible through
// logFault() until a later write succeeds.
#pragma once

#include "console/text.h"

inline constexpr const char* kLogFile = "LOG";

// Opens "LOG" for appending, creating it empty when missing. On failure raises
// the error trap and leaves the log closed.
void openLog();

// Closes the log; safe when it is not open.
void closeLog();

// Appends the text, unchanged, with nothing added (written by the next
// writePendingLog or syncLog). The empty text writes nothing.
void logText(const Text& text);

// Writes the texts logged since the last write, in one write(2).
void writePendingLog();

// Writes what is pending, then syncs the log to disk when something was
// written since the last sync.
void syncLog();

// True from a failed write or sync of the log (or a write while it was not
// open) until the next write that succeeds.
bool logFault();

// How many writes and syncs of the log have failed in this run: a text logged
// when the count stood at n is on disk once a later syncLog leaves it at n.
unsigned logFailures();

// How many syncs of the log to disk have succeeded in this run.
unsigned logSyncs();

// The descriptor of the open log, -1 when closed (diagnostics and tests).
int logDescriptor();

// The start banner, four logText calls: 70 "*" + CR; "Server avviato " +
// date + "  " + time + CR; 70 "*" + CR; CR.
void writeStartBanner();
