// What every program answers on its command line before it does anything
// else, the driver and the terminal untouched: --help and --version.
#pragma once

// The release of the programs, set by the build.
extern const char* const kProgramVersion;

// Looks for --help or --version among argv[1..argc-1] (the first one found
// counts): for --version prints "NAME VERSION", for --help `usage` (which ends
// with a line end), both on standard output. Returns true when it printed
// (the program then ends with status 0), false when neither was given.
bool answerHelpOrVersion(int argc, const char* const* argv, const char* name, const char* usage);

// For a program whose --help is part of its own options: only --version is
// looked for, and answered as above.
bool answerVersion(int argc, const char* const* argv, const char* name);
