/*
 * Compares each argument after the program name with the exact option text and stops at the first
 * match, so "--version --help" prints only the version. The usage text goes out through fputs, not
 * as a printf format, so a percent sign in it stays literal.
 */
#include "console/command_line.h"

#include <cstdio>
#include <cstring>

const char* const kProgramVersion = CR_VERSION;

namespace {

void printVersion(const char* name) {
    std::printf("%s %s\n", name, kProgramVersion);
    std::fflush(stdout);
}

}  // namespace

bool answerVersion(int argc, const char* const* argv, const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            printVersion(name);
            return true;
        }
    }
    return false;
}

bool answerHelpOrVersion(int argc, const char* const* argv, const char* name, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            printVersion(name);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}
