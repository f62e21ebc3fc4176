// crbase end to end with a printer that does not take data: a FIFO whose
// reader stops reading, a reader that goes away, and a file-size limit. The
// real program in a terminal (tmux) against a raw TCP peer standing in for the
// TNC, in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/file_text.h"
#include "tests/support/race_direction_fixture.h"
#include "tests/support/tcp_peer.h"
#include "tests/support/tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

const std::string kRule = std::string(48, '+') + "\r";
const std::string kHeadingStart = "MESSAGGIO DA IW1XYZ    ";

std::string sheetLine(int n) {
    return "IW1XYZ> @A[ 3[ " + std::to_string(n) + "[101[10.25.3[[[[[[[[\r";
}

std::string acknowledgement(int n) {
    return "s IW1XYZ RICEVUTO FOGLIO N.  " + std::to_string(n) + "\r";
}

// The printout of sheet n after its heading's date and time.
std::string printoutAfterMoment(int n) {
    return "\r\n" + kRule + "\n" + "ARRIVO PROVA n.  3   FOGLIO n. " + std::to_string(n) +
           "\r\n\n" + "1) 101   TEMPO  10.25.3\r\n" + "2)    TEMPO  \r\n" + "3)    TEMPO  \r\n" +
           "4)    TEMPO  \r\n" + "5)    TEMPO  \r\n" + kRule + "\n" + std::string(10, '\n');
}

// True when `paper` is exactly the printouts of sheets first..last, in order,
// each with a moment "mm-dd-yyyy  hh:mm:ss" in its heading; else why not.
::testing::AssertionResult arePrintouts(const std::string& paper, int first, int last) {
    size_t at = 0;
    for (int n = first; n <= last; ++n) {
        if (paper.compare(at, kHeadingStart.size(), kHeadingStart) != 0) {
            return ::testing::AssertionFailure() << "no heading of " << n << " at " << at;
        }
        at += kHeadingStart.size();
        const std::string moment = paper.substr(at, 20);
        if (moment.size() != 20) return ::testing::AssertionFailure() << "cut at " << n;
        for (size_t i = 0; i < moment.size(); ++i) {
            const bool digit = i != 2 && i != 5 && i != 10 && i != 11 && i != 14 && i != 17;
            const bool isDigit = std::isdigit(static_cast<unsigned char>(moment[i])) != 0;
            if (digit != isDigit) {
                return ::testing::AssertionFailure() << "moment of " << n << ": " << moment;
            }
        }
        at += 20;
        const std::string rest = printoutAfterMoment(n);
        if (paper.compare(at, rest.size(), rest) != 0) {
            return ::testing::AssertionFailure() << "printout " << n << " differs at " << at;
        }
        at += rest.size();
    }
    if (at != paper.size()) return ::testing::AssertionFailure() << "more after " << last;
    return ::testing::AssertionSuccess();
}

// The fault marks at columns 78-80 of row 1, and the clock at 70-77.
std::string rowOne(TmuxSession& s) {
    std::string row = s.capture().substr(0, s.lastCapture.find('\n'));
    row.resize(80, ' ');
    return row;
}
std::string marks(TmuxSession& s) {
    return rowOne(s).substr(77, 3);
}

bool marksBecome(TmuxSession& s, const std::string& want, int timeoutMs = 10000) {
    const auto start = Clock::now();
    while (marks(s) != want) {
        if (msSince(start) > timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The clock on row 1 shows another second within a few seconds.
bool clockGoesOn(TmuxSession& s) {
    const std::string before = rowOne(s).substr(69, 8);
    const auto start = Clock::now();
    while (msSince(start) < 5000) {
        if (rowOne(s).substr(69, 8) != before) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A FIFO's reader, the test's end of race direction's printer.
struct FifoReader {
    int fd = -1;
    explicit FifoReader(const std::string& path) {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A small pipe, so that a few printouts fill it.
        if (fd >= 0) fcntl(fd, F_SETPIPE_SZ, 4096);
    }
    ~FifoReader() { stop(); }
    void stop() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    // Reads until `paper` holds printout `last` at its end or ten seconds pass.
    bool readThrough(int last, std::string& paper) {
        const std::string end = "FOGLIO n. " + std::to_string(last) + "\r\n";
        const std::string whole = printoutAfterMoment(last);
        const size_t after = whole.size() - whole.find(end) - end.size();
        const auto start = Clock::now();
        for (;;) {
            char buf[65536];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) paper.append(buf, static_cast<size_t>(n));
            const size_t at = paper.find(end);
            if (at != std::string::npos && paper.size() >= at + end.size() + after) return true;
            if (msSince(start) > 10000) return false;
            if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

class PrinterEndToEnd : public RaceDirectionOverTcp {
  protected:
    // crbase run by a shell that keeps its exit status in "status" (tmux
    // sometimes loses it) and the moment it ended in "ended".
    std::string command(const std::string& before = "") const {
        return before + CR_BIN_DIR "/crbase; echo $? > status; date +%s%N > ended";
    }

    // Sends sheets first..last and waits for every acknowledgement.
    void sendSheets(int first, int last) {
        std::string lines, acks;
        for (int n = first; n <= last; ++n) {
            lines += sheetLine(n);
            acks += acknowledgement(n);
        }
        peer.received.clear();
        ASSERT_TRUE(peer.send(lines));
        ASSERT_TRUE(peer.readUntil(acks.substr(acks.size() - acknowledgement(last).size())))
            << peer.received;
        EXPECT_EQ(peer.received, acks);
    }

    // ALT-X; waits for the end; returns the milliseconds from the key to the
    // end, and expects exit status 0.
    long endWithAltX(TmuxSession& s) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const long long sentNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        s.sendKeys({"M-x"});
        EXPECT_TRUE(s.waitForExit()) << s.capture();
        for (int i = 0; i < 200 && fileText(folder + "/ended").empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(fileText(folder + "/status"), "0\n");
        const std::string ended = fileText(folder + "/ended");
        if (ended.empty()) return -1;
        return static_cast<long>((std::stoll(ended) - sentNs) / 1000000);
    }
};

TEST_F(PrinterEndToEnd, StalledFifoHoldsNothingUpAndGetsEveryPrintoutInOrderWhenReadAgain) {
    ASSERT_EQ(mkfifo(paperPath().c_str(), 0600), 0);
    FifoReader reader(paperPath());
    ASSERT_GE(reader.fd, 0);
    TmuxSession s(command(), options());
    reachWorkingScreen(s);

    // The reader does not read: far more printouts than the FIFO holds.
    const auto stalledFrom = Clock::now();
    sendSheets(1, 60);
    EXPECT_TRUE(s.waitForText("IW1XYZ> @A[ 3[ 60[")) << s.lastCapture;
    EXPECT_TRUE(clockGoesOn(s)) << s.lastCapture;
    EXPECT_EQ(marks(s), "   ");

    // Ten seconds without taking anything while printouts wait: marked, the
    // printouts kept.
    EXPECT_TRUE(marksBecome(s, "S  ", 15000)) << s.lastCapture;
    EXPECT_GE(msSince(stalledFrom), 9000);
    EXPECT_LE(msSince(stalledFrom), 12000);

    // It reads again: every printout, whole and in order, and the mark goes.
    std::string paper;
    ASSERT_TRUE(reader.readThrough(60, paper)) << paper.size();
    EXPECT_TRUE(arePrintouts(paper, 1, 60));
    EXPECT_TRUE(marksBecome(s, "   ")) << s.lastCapture;

    // Stalled again, with printouts waiting: ALT-X ends the program at once.
    sendSheets(61, 100);
    const long endMs = endWithAltX(s);
    EXPECT_GE(endMs, 0);
    EXPECT_LT(endMs, kAltXEndsWithinMs);
}

TEST_F(PrinterEndToEnd, ReaderThatGoesAwayIsMarkedAndTheProgramGoesOn) {
    ASSERT_EQ(mkfifo(paperPath().c_str(), 0600), 0);
    auto reader = std::make_unique<FifoReader>(paperPath());
    TmuxSession s(command(), options());
    reachWorkingScreen(s);

    sendSheets(1, 1);
    std::string paper;
    ASSERT_TRUE(reader->readThrough(1, paper));
    EXPECT_TRUE(arePrintouts(paper, 1, 1));

    reader.reset();
    sendSheets(2, 3);
    EXPECT_TRUE(marksBecome(s, "S  ")) << s.lastCapture;
    EXPECT_TRUE(clockGoesOn(s)) << s.lastCapture;

    // A reader again: the next printout reaches it and the mark goes.
    reader = std::make_unique<FifoReader>(paperPath());
    sendSheets(4, 4);
    paper.clear();
    ASSERT_TRUE(reader->readThrough(4, paper));
    EXPECT_TRUE(arePrintouts(paper, 4, 4));
    EXPECT_TRUE(marksBecome(s, "   ")) << s.lastCapture;
    EXPECT_LT(endWithAltX(s), kAltXEndsWithinMs);
}

// A file-size limit that a record is already past: its writes fail with
// EFBIG and the program marks that record and goes on.
struct SizeLimit {
    const char* name;
    const char* full;  // the file already past the limit
    const char* mark;
};

void PrintTo(const SizeLimit& c, std::ostream* os) {
    *os << c.name;
}

class FileSizeLimitTest : public PrinterEndToEnd,
                          public ::testing::WithParamInterface<SizeLimit> {};

TEST_P(FileSizeLimitTest, RecordPastTheLimitIsMarkedAndTheProgramLives) {
    const SizeLimit& c = GetParam();
    // 2000 blocks: 1 MB in the shell's 512-byte blocks, 2 MB in 1024-byte ones.
    const std::string past(3 << 20, '#');
    std::ofstream(folder + "/" + c.full, std::ios::binary) << past;
    TmuxSession s(command("ulimit -f 2000; "), options());
    reachWorkingScreen(s);

    peer.received.clear();
    ASSERT_TRUE(peer.send(sheetLine(7)));
    EXPECT_TRUE(s.waitForText("FOGLIO n. 7")) << s.lastCapture;
    EXPECT_TRUE(marksBecome(s, c.mark)) << s.lastCapture;
    EXPECT_TRUE(clockGoesOn(s)) << s.lastCapture;
    EXPECT_LT(endWithAltX(s), kAltXEndsWithinMs);

    // The other record has the sheet; the full one gained nothing.
    const std::string paper = fileText(paperPath());
    const std::string log = fileText(folder + "/LOG");
    const std::string& other = std::string(c.full) == "paper" ? log : paper;
    const std::string& full = std::string(c.full) == "paper" ? paper : log;
    EXPECT_NE(other.find("FOGLIO n. 7"), std::string::npos);
    EXPECT_EQ(full.size(), past.size());
}

INSTANTIATE_TEST_SUITE_P(Records, FileSizeLimitTest,
                         ::testing::Values(SizeLimit{"Printer", "paper", "S  "},
                                           SizeLimit{"Log", "LOG", " L "}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
