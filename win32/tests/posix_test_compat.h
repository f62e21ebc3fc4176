// The few POSIX calls the unit tests make for their own scratch files and
// variables, on Windows. Included before every test source of the Windows
// build; the programs' code never sees it.
#pragma once

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>

// The tests' own files are read and written as bytes, as on Linux.
#ifndef O_CLOEXEC
#define O_CLOEXEC O_BINARY
#endif

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name) != nullptr) return 0;
    // An empty value would remove the variable on Windows; the tests that
    // set one empty mean "set but empty", which Windows cannot hold.
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) {
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

inline int mkdir(const char* path, int) {
    return _mkdir(path);
}

inline char* mkdtemp(char* pattern) {
    // The pattern ends in XXXXXX: made unique, then made a folder.
    if (_mktemp_s(pattern, std::strlen(pattern) + 1) != 0) return nullptr;
    return _mkdir(pattern) == 0 ? pattern : nullptr;
}

// A folder's read-only mark on Windows keeps no file from being made in it,
// as on Linux for the superuser: the tests that depend on it take it so.
inline int geteuid() {
    return 0;
}
