// Shared pieces of the fuzz targets: the invariant check, a deterministic
// splitting of a byte stream into pieces, the program-wide records put back in
// their start state before each input, and a private scratch folder.
//
// Every target is one LLVMFuzzerTestOneInput. The same source is built with
// clang and libFuzzer (fuzz/CMakeLists.txt) and, for `make check`, with the
// normal compiler into a replay test that feeds it every stored input
// (fuzz/replay/replay_test.cpp). Nothing here depends on either.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/clock.h"
#include "console/editor.h"
#include "console/errortrap.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/text.h"
#include "console/wait.h"
#include "console/window.h"
#include "tests/support/console_reset.h"

// The name of the stored input being replayed (nullptr while fuzzing), shown
// when a check fails.
inline const char* fuzzCurrentInput = nullptr;

// Reports a broken invariant and aborts, which both libFuzzer and the replay
// test take as a failure of this input.
[[noreturn]] inline void fuzzCheckFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    if (fuzzCurrentInput) std::fprintf(stderr, "input: %s\n", fuzzCurrentInput);
    std::abort();
}

#define FUZZ_CHECK(cond) \
    ((cond) ? static_cast<void>(0) : fuzzCheckFailed(#cond, __FILE__, __LINE__))

// Splits a byte stream into pieces whose sizes follow from one seed byte, so
// that the same input always gives the same pieces: seed 0 gives the whole
// stream at once, seed s a piece of 1..s bytes at a time.
class FuzzSplitter {
  public:
    FuzzSplitter(uint8_t seed, const uint8_t* data, size_t size)
        : seed_(seed), state_(0x9E3779B9u ^ seed), data_(data), size_(size) {}

    // The next piece into `piece`; false when the stream is used up.
    bool next(Text& piece) {
        if (at_ >= size_) return false;
        size_t n = size_ - at_;
        if (seed_ != 0) {
            state_ ^= state_ << 13;
            state_ ^= state_ >> 17;
            state_ ^= state_ << 5;
            size_t limit = 1 + state_ % seed_;
            if (n > limit) n = limit;
        }
        piece.assign(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return true;
    }

  private:
    uint8_t seed_;
    uint32_t state_;
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The wait of a target: a program step that waits for a key has run out of
// the keys the target gave it. With `enter` set the wait gives ENTER (so that
// an edit ends once the input is used up); otherwise waiting is a fault,
// since the step fuzzed must never wait.
class FuzzWaiter : public Waiter {
  public:
    bool enter = false;
    void wait() override {
        if (!enter) fuzzCheckFailed("a step waited that must not wait", __FILE__, __LINE__);
        pushKey("\r");
    }
};
inline FuzzWaiter fuzzWaiter;

// A fixed date and time for everything the targets show (22-12-2026 14:05:09).
inline TimeOfDay fuzzFixedTime() {
    return TimeOfDay{2026, 12, 22, 14, 5, 9, 0};
}

// Puts the console's program-wide records back in their start state: screen,
// error flag, keys, editor and window variants, window position and colour,
// log hand-off; fixes the clock, disarms the clock event and installs
// `fuzzWaiter` (waiting is a fault).
inline void fuzzResetConsole() {
    resetConsoleRecords();
    setTimeSource(fuzzFixedTime);
    fuzzWaiter.enter = false;
    setWaiter(&fuzzWaiter);
}

// A folder of this process's own under the system's temporary folder, made
// on first use and removed when the process ends normally.
inline const std::string& fuzzScratchFolder() {
    struct Folder {
        std::string path;
        Folder() {
            const char* base = std::getenv("TMPDIR");
            path = std::string(base && *base ? base : "/tmp") + "/crfuzz.XXXXXX";
            if (!mkdtemp(path.data())) fuzzCheckFailed("mkdtemp", __FILE__, __LINE__);
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

// While it lives, the scratch folder is the current folder (for the files
// the programs open there: configuration files, "LOG", the journal). The
// folder before is current again afterwards, so that libFuzzer finds its
// corpus paths between inputs.
class FuzzInScratchFolder {
  public:
    FuzzInScratchFolder() {
        std::error_code e;
        previous_ = std::filesystem::current_path(e);
        if (chdir(fuzzScratchFolder().c_str()) != 0) {
            fuzzCheckFailed("chdir", __FILE__, __LINE__);
        }
    }
    ~FuzzInScratchFolder() {
        if (chdir(previous_.c_str()) != 0) fuzzCheckFailed("chdir back", __FILE__, __LINE__);
    }
    FuzzInScratchFolder(const FuzzInScratchFolder&) = delete;
    FuzzInScratchFolder& operator=(const FuzzInScratchFolder&) = delete;

  private:
    std::filesystem::path previous_;
};

// Writes bytes to a file, replacing it.
inline void fuzzWriteFile(const std::string& path, const Text& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fuzzCheckFailed("open for writing", __FILE__, __LINE__);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
