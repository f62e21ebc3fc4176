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
    // Just under a MiB (1,048,576 bytes), so the cases with one huge line test the line bound and
    // not the file size.
    const Text huge(1000 * 1000, 'X');  // a first line of 1 MB
    const Text kept(kMaxConfigLineBytes, 'X');
    Text manyLines;
    // Comes to 1,288,890 bytes, past one MiB, so the NET LAST line appended in the table lies
    // beyond it.
    for (int i = 0; i < 100000; ++i) manyLines += "PROVA " + std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        Text bytes;
        std::vector<Text> lines;  // empty: see `last`
        Text last;                // the last line, when `lines` is not given whole
        size_t count;
    };
    const Case cases[] = {
        {"over-long first line", huge + "\r\nNET NODO\r\n", {kept, "NET NODO"}, "", 2},
        {"over-long line cut at CR LF split over reads",
         "A 1\r\n" + huge + "\r\nB 2",
         {"A 1", kept, "B 2"},
         "",
         3},
        {"over-long last line without end", "A 1\n" + huge, {"A 1", kept}, "", 2},
        {"line exactly at the bound", kept + "\nB 2\n", {kept, "B 2"}, "", 2},
        {"settings beyond the first MiB", manyLines + "NET LAST\r\n", {}, "NET LAST", 100001},
    };
    ScratchDir dir;
    const std::string path = dir.file("crpost.cfg");
    for (const Case& c : cases) {
        writeFile(path, c.bytes);
        // Cleared in each round, so that a flag raised by an earlier case cannot fail this one.
        errorFlag = 0;
        std::vector<Text> lines = readConfigLines(path.c_str());
        EXPECT_EQ(errorFlag, 0) << c.what;
        // Stops the test on a wrong count, since back() and lines[1234] below rely on it.
        ASSERT_EQ(lines.size(), c.count) << c.what;
        if (!c.lines.empty()) {
            EXPECT_TRUE(lines == c.lines) << c.what;
        } else {
            EXPECT_EQ(lines.back(), c.last) << c.what;
            // Line i holds the number i, so a line lost or doubled early in the file would shift
            // this one.
            EXPECT_EQ(lines[1234], "PROVA 1234") << c.what;
        }
    }
}

#ifndef _WIN32  // FIFOs, /dev/zero and symbolic links are POSIX's
// Each case builds its own kind of object at the same path, then checks the lines, the error flag
// and the time taken. Only the link to a regular file yields lines and leaves the flag at 0.
TEST(ConfigFile, OnlyARegularFileIsRead) {
    ScratchDir dir;
    const std::string path = dir.file("crpost.cfg");
    const std::string target = dir.file("real.cfg");
    writeFile(target, "NET NODO\n");
    // Keeps the FIFO's write end open across the read; -1 means that the case holds none.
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
             // A non-blocking open for writing fails with ENXIO while a FIFO has no reader, so a
             // reader is opened first and closed once the writer exists. With the writer held and
             // silent, a blocking read would wait instead of seeing end of file.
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
        // Removes a symbolic link itself and not what it points to, so real.cfg outlives the
        // rounds. A path that does not exist is no error, which the first round needs.
        std::filesystem::remove_all(path);
        c.make();
        errorFlag = 0;
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(readConfigLines(path.c_str()) == c.lines) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
        EXPECT_EQ(errorFlag, c.error) << c.what;
        // Closed only after the read and its checks, because closing it earlier would turn this
        // into the case without a writer.
        if (heldWriter >= 0) ::close(heldWriter);
        heldWriter = -1;
    }
}
#endif

}  // namespace
