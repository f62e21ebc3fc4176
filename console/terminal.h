// The terminal the programs run in: plain lines before it is taken over, then
// the 80x25 screen model shown through the renderer and keys read from it.
#pragma once

#include "console/text.h"

// Prints text and a line break as plain text at the terminal's cursor, below
// whatever the terminal shows (code page 437 shown as Unicode). For the
// start-up messages, before startTerminal().
void printPlainLine(const Text& text);

// Takes the terminal over: the screen model is shown from the top-left corner,
// the hardware cursor hidden, keys read in their DOS form into the key queue;
// the terminal becomes a source of the wait, and every wait first shows what
// changed. The terminal is given back on every way out (stopTerminal, normal
// exit, a signal, a crash). From the first call on, SIGPIPE and SIGXFSZ are
// ignored (signals.h). Returns false when there is no terminal to take.
bool startTerminal();

// Shows the changes of the screen model now.
void flushScreen();

// Gives the terminal back as it was found. Safe to call more than once.
void stopTerminal();

// Called last by a program that ends with a message (a plain line, a line on
// standard error): on Windows, when the console window is the program's own
// (opened for it, as when it is started from Explorer, and closed when it
// ends), it asks for a key and waits for it, so that the message can be read
// before the window goes. In a console shared with others (a command prompt),
// without a console, and elsewhere, it does nothing.
void holdWindowForMessage();
inline constexpr const char* kPressAKey = "Premere un tasto per chiudere la finestra.";
