// crnode started for the real-radio tests; see radio_node.h.
#include "tests/support/radio_node.h"

#include <time.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    // Stepping by one character instead of the needle's length counts overlapping matches: "aa"
    // stands twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

}  // namespace

std::string RadioNode::logText() const {
    std::ifstream in(log, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool RadioNode::waitForLog(const std::string& needle, int count, int ms) const {
    int64_t until = nowMs() + ms;
    for (;;) {
        if (countOf(logText(), needle) >= static_cast<size_t>(count)) return true;
        // The log is read before the clock and the process are checked, so even a wait of 0 ms
        // looks once. A process that has ended stops the wait early.
        if (nowMs() > until || !process.running()) return false;
        timespec pause{0, 20'000'000};
        nanosleep(&pause, nullptr);
    }
}

bool RadioNode::start(const std::string& crnode, const std::vector<std::string>& arguments,
                      const std::string& folder, int onAir, std::string& error) {
    // Set before the process starts, because waitForLog and logText read the file this names.
    log = folder + "/crnode.log";
    std::vector<std::string> args = {crnode, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    if (!process.start(args, folder, log, {}, error)) return false;
    const std::string tag = "crnode in ascolto su 127.0.0.1:";
    if (!waitForLog(tag, 1, 10000)) {
        error = "crnode did not start:\n" + logText();
        return false;
    }
    std::string text = logText();
    // Port 0 left the choice to the system, so the real port is the number printed behind the tag.
    // The wait above has already found the tag, and atoi stops at the first character that is not
    // a digit.
    port = std::atoi(text.c_str() + text.find(tag) + tag.size());
    if (onAir > 0 && !waitForLog("nodi registrati, in aria", onAir, 20000)) {
        error = "crnode did not get its nodes on the air:\n" + logText();
        return false;
    }
    return port > 0;
}
