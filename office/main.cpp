// crresults: the results office's program.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>

#include "console/command_line.h"
#include "office/results.h"

int main(int argc, char** argv) {
    if (answerVersion(argc, argv, "crresults")) return 0;
    ResultsContext context;
    const char* by = std::getenv("CR_OPERATOR");
    if (by && *by) {
        context.by = by;
    } else if (const passwd* pw = getpwuid(getuid())) {
        context.by = pw->pw_name;
    }
    const char* printer = std::getenv("CR_PRINTER");
    context.printer = printer ? printer : "";
    context.now = std::time(nullptr);
    return runResults(std::vector<std::string>(argv + 1, argv + argc), context, std::cout,
                      std::cerr);
}
