// crresults: the results office's program.
#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <ctime>
#include <iostream>

#include "console/command_line.h"
#include "office/results.h"

namespace {

// Who is logged in, for a decision that names nobody.
std::string loginName() {
#ifdef _WIN32
    const char* name = std::getenv("USERNAME");
    return name ? name : "";
#else
    // getpwuid gives null for a user id without an account; the name is then empty.
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "";
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (answerVersion(argc, argv, "crresults")) return 0;
    ResultsContext context;
    const char* by = std::getenv("CR_OPERATOR");
    // A CR_OPERATOR that is set but empty counts as not set, so the login name is used.
    context.by = by && *by ? by : loginName();
    const char* printer = std::getenv("CR_PRINTER");
    context.printer = printer ? printer : "";
    context.now = std::time(nullptr);
    // The program's own name in argv[0] is left out; runResults gets the arguments alone, and its
    // result is the exit code.
    return runResults(std::vector<std::string>(argv + 1, argv + argc), context, std::cout,
                      std::cerr);
}
