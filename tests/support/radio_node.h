// crnode for the real-radio tests and benchmarks: started as a ChildProcess
// (its own process group, output kept in a log in the test's folder) on a
// free loopback port, with the nodes put on the air through a TNC of the
// radio loop.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

struct RadioNode {
    ChildProcess process;
    std::string log;  // its standard output and error
    int port = 0;     // its own AGW port on 127.0.0.1

    // Starts `crnode` (a path) with --listen 127.0.0.1:0 and `arguments`,
    // and waits until it listens and, when `onAir` times, until it has said
    // its TNCs have the nodes registered. False with the reason and its log in
    // error.
    bool start(const std::string& crnode, const std::vector<std::string>& arguments,
               const std::string& folder, int onAir, std::string& error);
    // Waits until the log holds `needle` at least `count` times (or ms pass).
    bool waitForLog(const std::string& needle, int count, int ms) const;
    // The log as it stands.
    std::string logText() const;
};
