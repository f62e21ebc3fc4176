// What readConfigLines makes of the file in place of a configuration file:
// over-long lines, files beyond a MiB, and things that are no regular file
// (they count as missing, and reading them never waits).
#include "link/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "console/errortrap.h"
#include "tests/support/scratch_dir.h"

namespace {

void writeFile(const std::string& path, const Text& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ConfigFile, ReadToItsEndWithEachLineBounded) {
    const Text huge(1000 * 1000, 'X');  // a first line of 1 MB
    const Text kept(kMaxConfigLineBytes, 'X');
    struct Case {
        const char* what;
        Text bytes;
        std::vector<Text> lines;
        size_t count;
    };
    const Case cases[] = {
        {"over-long first line", huge + "\r\nNET NODO\r\n", {kept, "NET NODO"}, 2},
        {"over-long line cut at CR LF split over reads",
         "A 1\r\n" + huge + "\r\nB 2",
         {"A 1", kept, "B 2"},
         3},
        {"over-long last line without end", "A 1\n" + huge, {"A 1", kept}, 2},
        {"line exactly at the bound", kept + "\nB 2\n", {kept, "B 2"}, 2},
    };
    ScratchDir dir;
    const std::string path = dir.file("crpost.cfg");
    for (const Case& c : cases) {
        writeFile(path, c.bytes);
        errorFlag = 0;
        std::vector<Text> lines = readConfigLines(path.c_str());
        EXPECT_EQ(errorFlag, 0) << c.what;
        ASSERT_EQ(lines.size(), c.count) << c.what;
        EXPECT_TRUE(lines == c.lines) << c.what;
    }
}

// A file of 200 MB is read only to its first MiB: the lines past it, and the
// one the bound cuts, are as missing; a line that ends at the bound is read.
TEST(ConfigFile, ReadOnlyToItsFirstMiB) {
    ScratchDir dir;
    const std::string path = dir.file("crbase.cfg");
    const Text line = "PONTE RELAY\r\n";  // 13 bytes
    const size_t whole = kMaxConfigBytes / line.size();
    {
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < whole; ++i) out << line;
        out << "NET CUT" << Text(200, 'X') << "\r\n";
    }
    std::filesystem::resize_file(path, 200u << 20);  // the rest a hole of zeros
    errorFlag = 0;
    std::vector<Text> lines = readConfigLines(path.c_str());
    EXPECT_EQ(errorFlag, 0);
    EXPECT_EQ(lines.size(), whole);
    EXPECT_EQ(lines.back(), "PONTE RELAY");

    Text exact;
    while (exact.size() + line.size() <= kMaxConfigBytes) exact += line;
    exact += Text(kMaxConfigBytes - exact.size() - 2, 'Z') + "\r\n";
    writeFile(path, exact + "NET LAST\r\n");
    lines = readConfigLines(path.c_str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()[0], 'Z');
    EXPECT_NE(lines.back(), "NET LAST");
}

// What an editor writes for the same settings: UTF-8 with its mark, UTF-16 in
// either byte order with its mark; all are read as the plain file is.
TEST(ConfigFile, UnicodeFilesReadAsTheSameText) {
    const std::u16string text = u"NOMINATIVO IW2ABC\r\nNET NODO \u00e8\r\nPONTE \U0001F600";
    auto utf16 = [&](bool bigEndian) {
        Text bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t u : text) {
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            bytes += bigEndian ? Text{hi, lo} : Text{lo, hi};
        }
        return bytes;
    };
    const Text plain = "NOMINATIVO IW2ABC\r\nNET NODO \x8A\r\nPONTE ?";  // e grave is 138
    const std::vector<Text> expected = {"NOMINATIVO IW2ABC", "NET NODO \x8A", "PONTE ?"};
    struct Case {
        const char* what;
        Text bytes;
    };
    const Case cases[] = {
        {"plain code page 437", plain},
        {"UTF-8 with its mark", "\xEF\xBB\xBFNOMINATIVO IW2ABC\r\nNET NODO \xC3\xA8\r\nPONTE ?"},
        {"UTF-16 little-endian", utf16(false)},
        {"UTF-16 big-endian", utf16(true)},
    };
    ScratchDir dir;
    const std::string path = dir.file("crpost.cfg");
    for (const Case& c : cases) {
        writeFile(path, c.bytes);
        errorFlag = 0;
        EXPECT_EQ(readConfigLines(path.c_str()), expected) << c.what;
        EXPECT_EQ(errorFlag, 0) << c.what;
    }
}

TEST(ConfigFile, MisnamedFileIsToldApart) {
    ScratchDir dir;
    const std::string path = dir.file("crpost.cfg");
    EXPECT_FALSE(configFileMisnamed(path.c_str()));  // neither is there
    writeFile(path + ".txt", "NET NODO\r\n");
    EXPECT_TRUE(configFileMisnamed(path.c_str()));
    writeFile(path, "NET NODO\r\n");
    EXPECT_FALSE(configFileMisnamed(path.c_str()));  // the right one is there too
}

#ifndef _WIN32  // FIFOs, /dev/zero and symbolic links are POSIX's
TEST(ConfigFile, OnlyARegularFileIsRead) {
    ScratchDir dir;
    const std::string path = dir.file("crpost.cfg");
    const std::string target = dir.file("real.cfg");
    writeFile(target, "NET NODO\n");
    int heldWriter = -1;
    struct Case {
        const char* what;
        std::function<void()> make;
        std::vector<Text> lines;
        int error;
    };
    const Case cases[] = {
        {"missing", [] {}, {}, 1},
        {"FIFO without a writer", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, {}, 1},
        {"FIFO with a writer that sends nothing",
         [&] {
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
             int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
             heldWriter = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
             ::close(reader);
         },
         {},
         1},
        {"endless device", [&] { std::filesystem::create_symlink("/dev/zero", path); }, {}, 1},
        {"folder", [&] { std::filesystem::create_directory(path); }, {}, 1},
        {"link to a regular file",
         [&] { std::filesystem::create_symlink(target, path); },
         {"NET NODO"},
         0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(path);
        c.make();
        errorFlag = 0;
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(readConfigLines(path.c_str()) == c.lines) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
        EXPECT_EQ(errorFlag, c.error) << c.what;
        if (heldWriter >= 0) ::close(heldWriter);
        heldWriter = -1;
    }
}
#endif

}  // namespace
