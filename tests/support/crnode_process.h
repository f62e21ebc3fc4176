// crnode run as a process of its own for end-to-end tests and benchmarks
// (a ChildProcess): started on a free loopback port (or a given one),
// stopped with its process group when the object goes.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

class CrnodeProcess {
  public:
    // Starts CR_BIN_DIR/crnode with `arguments` and --listen 127.0.0.1:<port>
    // (port 0: any free one), and waits for its "crnode in ascolto su" line.
    CrnodeProcess(const std::string& binary, const std::vector<std::string>& arguments,
                  int port = 0);
    // SIGTERM, then SIGKILL after a second.
    ~CrnodeProcess();
    CrnodeProcess(const CrnodeProcess&) = delete;
    CrnodeProcess& operator=(const CrnodeProcess&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // "agw:127.0.0.1:PORT", the CR_DRIVER value that reaches it.
    std::string driver() const { return "agw:127.0.0.1:" + std::to_string(port_); }
    // Ends it now (SIGTERM, then SIGKILL); true when it has gone.
    bool stop();

  private:
    ChildProcess process_;
    int port_ = 0;
};
