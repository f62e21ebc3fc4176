// SIGPIPE and SIGXFSZ ignored, so that failing writes are only failures.
#include "console/signals.h"

#include <csignal>

void ignoreWriteSignals() {
#ifndef _WIN32
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
#endif
    // Windows has neither signal: a failing write there is only a failure.
}
