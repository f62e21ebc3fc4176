// Replays one fuzz target's stored inputs as a test of the normal build: every
// file of fuzz/corpus/<target>/ and of fuzz/regressions/<target>/ (the inputs
// of faults that were found and mended) goes through the target's
// LLVMFuzzerTestOneInput. A broken invariant aborts with the input's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsIn(const std::string& kind) {
    std::vector<fs::path> files;
    fs::path folder = fs::path(CR_SOURCE_DIR) / "fuzz" / kind / CR_FUZZ_TARGET;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Runs every input of the folder; returns how many there were.
size_t replay(const std::string& kind) {
    std::vector<fs::path> files = inputsIn(kind);
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        const std::string name = file.string();
        fuzzCurrentInput = name.c_str();
        SCOPED_TRACE(name);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        fuzzCurrentInput = nullptr;
    }
    return files.size();
}

}  // namespace

TEST(FuzzReplay, Corpus) {
    EXPECT_GT(replay("corpus"), 0u) << "no seed inputs for " CR_FUZZ_TARGET;
}

TEST(FuzzReplay, Regressions) {
    replay("regressions");
}
