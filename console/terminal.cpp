// Placeholder until the renderer lands: plain lines only.
#include "console/terminal.h"

#include <cstdio>

void printPlainLine(const Text& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool startTerminal() { return true; }

void flushScreen() {}

void stopTerminal() {}
