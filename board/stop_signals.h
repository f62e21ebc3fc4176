// The end of a face that runs until the operator stops it: SIGINT, SIGTERM
// or SIGHUP on Linux; Ctrl-C, Ctrl-Break or the console window closed on
// Windows. One StopSignals at a time in a program.
#pragma once

#include <cstdint>

class StopSignals {
  public:
    // Takes the stops from here on: on Linux they are blocked in this
    // thread and every thread it starts after, and come only to wait.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits until a stop comes (true) or `seconds` have passed (false);
    // with seconds below 0, until a stop comes.
    bool wait(int32_t seconds);
};
