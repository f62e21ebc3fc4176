// crnode for the end-to-end tests and benchmarks, started through
// ChildProcess; see crnode_process.h.
#include "tests/support/crnode_process.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

CrnodeProcess::CrnodeProcess(const std::string& binary, const std::vector<std::string>& arguments,
                             int port) {
    // Its output goes to a file of its own, read here for the port line, so
    // that nothing it prints later can block it.
    char path[] = "/tmp/crnode-out-XXXXXX";
    int out = mkstemp(path);
    if (out < 0) return;
    std::vector<std::string> args{binary, "--listen", "127.0.0.1:" + std::to_string(port)};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::string error;
    const bool started = process_.start(args, ".", path, {}, error);
    unlink(path);
    if (!started) {
        close(out);
        return;
    }
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && text.find('\n') == std::string::npos) {
        char buf[256];
        ssize_t n = pread(out, buf, sizeof buf, static_cast<off_t>(text.size()));
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    close(out);
    const std::string tag = "crnode in ascolto su ";
    size_t at = text.find(tag);
    if (at == std::string::npos) return;
    size_t colon = text.find(':', at + tag.size());
    if (colon != std::string::npos) port_ = std::atoi(text.c_str() + colon + 1);
}

bool CrnodeProcess::stop() {
    process_.stop(1000);
    return true;
}

CrnodeProcess::~CrnodeProcess() {
    stop();
}
