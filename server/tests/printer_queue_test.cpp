// The printer that never holds race direction up: printouts written to a pipe
// whose reader stops, goes away or comes back, the queue's order and bound,
// partial writes, the file-size limit, the way out, and the printing thread
// in front of a printer that blocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "console/errortrap.h"
#include "console/screen.h"
#include "console/signals.h"
#include "server/printer.h"
#include "server/printer_worker.h"
#include "server/printout.h"
#include "server/tests/server_fixture.h"
#include "server/title_row.h"

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A pipe of one page standing in for a printer: the test is its reader.
struct PaperPipe {
    int readEnd = -1, writeEnd = -1;
    PaperPipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
        readEnd = fds[0];
        writeEnd = fds[1];
        fcntl(writeEnd, F_SETPIPE_SZ, 4096);
        fcntl(readEnd, F_SETFL, O_NONBLOCK);
    }
    ~PaperPipe() {
        closeReader();
        if (writeEnd >= 0) close(writeEnd);
    }
    // The write end, for the printer to own.
    int giveWriteEnd() { return std::exchange(writeEnd, -1); }
    void closeReader() {
        if (readEnd >= 0) close(readEnd);
        readEnd = -1;
    }
    // Fills the pipe to the brim.
    void stuff(int fd) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        const Text filler(4096, '#');
        while (write(fd, filler.data(), filler.size()) > 0) {
        }
    }
    // What is in the pipe now.
    Text take() {
        Text got;
        char buf[8192];
        ssize_t n;
        while ((n = read(readEnd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        return got;
    }
};

// Reads the pipe and lets the printer write whenever its descriptor or its
// deadline says so, until the queue is empty (no descriptor, no deadline) or
// `limitMs` passes.
Text readAll(PaperPipe& pipe, Printer& printer, int limitMs = 10000) {
    PollSource* source = printer.pollSource();
    Text got;
    const auto start = Clock::now();
    while (msSince(start) < limitMs) {
        got += pipe.take();
        if (source->pollFd() < 0 && source->pollDeadline() < 0) break;
        pollfd p{source->pollFd(), source->pollEvents(), 0};
        if (p.fd >= 0 && poll(&p, 1, 100) > 0) source->pollReady(p.revents);
        if (p.fd < 0) source->pollReady(0);
    }
    return got + pipe.take();
}

// Printout `n` of `size` bytes: its number, then dots, then LF.
Text printoutNumber(int n, size_t size) {
    Text p = "<" + std::to_string(n) + ">";
    p.resize(size - 1, '.');
    return p + "\n";
}

void print(Printer& printer, const Text& printout) {
    ASSERT_TRUE(printer.write(printout.substr(0, 7)));
    ASSERT_TRUE(printer.write(printout.substr(7)));
    ASSERT_TRUE(printer.endPrintout());
}

// The queue's stall: printouts waiting and nothing taken for kPrinterStallMs,
// step by step on a clock of the test's own.
TEST(PrintoutQueueTest, StalledWhileNothingIsTakenForTheStallTimeAndNotOnceDataIsTaken) {
    constexpr int64_t k = kPrinterStallMs;
    PrintoutQueue queue(1000);
    EXPECT_FALSE(queue.stalled(5 * k));  // nothing waits
    ASSERT_TRUE(queue.take("first", 100));
    ASSERT_TRUE(queue.take("second", 100 + k));  // more waiting does not count as taken
    struct Step {
        const char* what;
        int64_t at;
        bool stalled;
    };
    const Step before[] = {{"just under", 100 + k - 1, false}, {"at the time", 100 + k, true}};
    for (const Step& step : before) EXPECT_EQ(queue.stalled(step.at), step.stalled) << step.what;

    queue.wrote(2, 5 * k);  // part of a printout is data taken
    EXPECT_FALSE(queue.stalled(5 * k));
    EXPECT_TRUE(queue.stalled(6 * k));
    EXPECT_EQ(queue.count(), 2u);  // nothing is thrown away for a stall
    EXPECT_FALSE(queue.failing());

    queue.wrote(0, 7 * k);  // a write that took nothing is no answer
    EXPECT_TRUE(queue.stalled(7 * k));
    queue.loseFront(8 * k);  // a printout settled (lost) is one
    EXPECT_FALSE(queue.stalled(8 * k + 1));
    queue.wrote(6, 9 * k);
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.stalled(20 * k));

    // Into an empty queue after a long idle time: the count starts then.
    ASSERT_TRUE(queue.take("third", 30 * k));
    EXPECT_FALSE(queue.stalled(31 * k - 1));
    EXPECT_TRUE(queue.stalled(31 * k));
}

class PrinterPipeTest : public ::testing::Test {
  protected:
    void SetUp() override { ignoreWriteSignals(); }
    PaperPipe pipe;
};

TEST_F(PrinterPipeTest, StalledReaderGetsEveryPrintoutWholeAndInOrderWhenItReadsAgain) {
    std::unique_ptr<Printer> printer = printerOnDescriptor(pipe.giveWriteEnd());
    // Small ones that fill the pipe, one that can only go in parts, more
    // behind it.
    Text expected;
    for (int n = 1; n <= 30; ++n) {
        const Text p = printoutNumber(n, n == 12 ? 50000 : 700);
        print(*printer, p);
        expected += p;
    }
    EXPECT_FALSE(printer->failing());
    EXPECT_EQ(printer->notPrinted(), 0);
    EXPECT_GE(printer->pollSource()->pollFd(), 0);  // waiting to write

    const Text got = readAll(pipe, *printer);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(printer->pollSource()->pollFd(), -1);  // nothing waits any more
    EXPECT_FALSE(printer->failing());
}

TEST_F(PrinterPipeTest, BeyondTheBoundPrintoutsAreLostAndCountedUntilOneIsPrintedAgain) {
    const int fd = pipe.giveWriteEnd();
    pipe.stuff(fd);
    std::unique_ptr<Printer> printer = printerOnDescriptor(fd, 3000);
    for (int n = 1; n <= 5; ++n) print(*printer, printoutNumber(n, 1000));
    EXPECT_TRUE(printer->failing());  // 4 and 5 did not fit
    EXPECT_EQ(printer->notPrinted(), 2);

    const Text got = readAll(pipe, *printer);
    const size_t first = got.find('<');
    ASSERT_NE(first, Text::npos);
    EXPECT_EQ(got.substr(0, first), Text(first, '#'));  // the filler first
    const Text printed = got.substr(first);
    EXPECT_EQ(printed, printoutNumber(1, 1000) + printoutNumber(2, 1000) + printoutNumber(3, 1000));
    EXPECT_TRUE(printer->failing());  // none handed over after the loss is printed yet

    print(*printer, printoutNumber(6, 1000));
    EXPECT_EQ(pipe.take(), printoutNumber(6, 1000));
    EXPECT_FALSE(printer->failing());
    EXPECT_EQ(printer->notPrinted(), 2);
}

TEST_F(PrinterPipeTest, ReaderGoneLosesWhatWaitsAndWhatComesWithoutEndingTheProgram) {
    const int fd = pipe.giveWriteEnd();
    pipe.stuff(fd);
    std::unique_ptr<Printer> printer = printerOnDescriptor(fd);
    print(*printer, printoutNumber(1, 500));
    print(*printer, printoutNumber(2, 500));
    EXPECT_FALSE(printer->failing());
    pipe.closeReader();

    PollSource* source = printer->pollSource();
    pollfd p{source->pollFd(), source->pollEvents(), 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_NE(p.revents & POLLERR, 0);
    source->pollReady(p.revents);
    EXPECT_TRUE(printer->failing());
    EXPECT_EQ(printer->notPrinted(), 2);
    EXPECT_EQ(source->pollFd(), -1);  // nothing left to wait for

    print(*printer, printoutNumber(3, 500));  // tried at once, lost at once
    EXPECT_EQ(printer->notPrinted(), 3);
}

TEST_F(PrinterPipeTest, WayOutGivesTheQueueItsTimeAndThenLetsGo) {
    const int fd = pipe.giveWriteEnd();
    pipe.stuff(fd);
    std::unique_ptr<Printer> printer = printerOnDescriptor(fd);
    print(*printer, printoutNumber(1, 500));

    // Nobody reads: finish waits its time and no more.
    auto start = Clock::now();
    printer->finish(200);
    EXPECT_GE(msSince(start), 190);
    EXPECT_LT(msSince(start), 3000);

    // The reader reads during the time: everything gets out before it ends.
    print(*printer, printoutNumber(2, 500));
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Text got;
        while (got.find(printoutNumber(2, 500)) == Text::npos) {
            got += pipe.take();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    start = Clock::now();
    printer->finish(20000);
    reader.join();
    EXPECT_LT(msSince(start), 10000);
    EXPECT_EQ(printer->pollSource()->pollFd(), -1);
    EXPECT_FALSE(printer->failing());
}

TEST(PrinterFileTest, FileSizeLimitLosesThePrintoutThatCrossesItAndTheProgramLives) {
    char pattern[] = "/tmp/crbase-paper-XXXXXX";
    const int file = mkstemp(pattern);
    ASSERT_GE(file, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ignoreWriteSignals();
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::unique_ptr<Printer> printer = printerOnDescriptor(file);
        printer->write(Text(600, 'a'));
        printer->endPrintout();
        const bool firstPrinted = !printer->failing();
        printer->write(Text(600, 'b'));
        printer->endPrintout();
        _exit(firstPrinted && printer->failing() && printer->notPrinted() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(file);
    const Text paper = [&] {
        std::ifstream in(pattern, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    unlink(pattern);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(paper, Text(600, 'a') + Text(400, 'b'));  // the second one only up to the limit
}

// A printer that blocks: each printout waits until the test opens the gate;
// it notes what it printed and refuses printouts while `refusing`.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool refusing = false;
    int waiting = 0;  // printouts held at the gate
    std::vector<Text> printed;
};

struct GatedPrinter : Printer {
    std::shared_ptr<Gate> gate;
    Text held;
    explicit GatedPrinter(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
    bool write(const Text& bytes) override {
        held += bytes;
        return true;
    }
    bool endPrintout() override {
        std::unique_lock<std::mutex> lock(gate->mutex);
        ++gate->waiting;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
        --gate->waiting;
        const bool taken = !gate->refusing;
        if (taken) gate->printed.push_back(held);
        held.clear();
        gate->changed.notify_all();
        return taken;
    }
};

void setGate(Gate& gate, bool open, bool refusing = false) {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = open;
    gate.refusing = refusing;
    gate.changed.notify_all();
}

// Waits until `done` holds for the gate (true) or ten seconds pass.
template <typename Condition>
bool gateBecomes(Gate& gate, Condition done) {
    std::unique_lock<std::mutex> lock(gate.mutex);
    return gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return done(gate); });
}

// Waits until the printer's account satisfies `done` (true) or ten seconds pass.
template <typename Condition>
bool accountBecomes(const Printer& printer, Condition done) {
    const auto start = Clock::now();
    while (!done(printer)) {
        if (msSince(start) > 10000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(PrintingThreadTest, TakesPrintoutsAtOnceAndPrintsThemInOrderWithinItsBound) {
    auto gate = std::make_shared<Gate>();
    std::unique_ptr<Printer> printer =
        printerOnItsOwnThread(std::make_unique<GatedPrinter>(gate), 3000);
    const auto start = Clock::now();
    for (int n = 1; n <= 5; ++n) print(*printer, printoutNumber(n, 1000));
    EXPECT_LT(msSince(start), 1000);  // none waited for the gate
    // 1 is at the gate (and still counts in the queue), 2 and 3 behind it;
    // 4 and 5 do not fit.
    EXPECT_TRUE(printer->failing());
    EXPECT_EQ(printer->notPrinted(), 2);

    setGate(*gate, true);
    ASSERT_TRUE(gateBecomes(*gate, [](Gate& g) { return g.printed.size() == 3; }));
    EXPECT_EQ(gate->printed, (std::vector<Text>{printoutNumber(1, 1000), printoutNumber(2, 1000),
                                                printoutNumber(3, 1000)}));
    EXPECT_TRUE(printer->failing());

    // A refused printout is lost; a later one printed clears the fault.
    setGate(*gate, true, true);
    print(*printer, printoutNumber(6, 100));
    ASSERT_TRUE(accountBecomes(*printer, [](const Printer& p) { return p.notPrinted() == 3; }));
    EXPECT_TRUE(printer->failing());
    setGate(*gate, true, false);
    print(*printer, printoutNumber(7, 100));
    ASSERT_TRUE(accountBecomes(*printer, [](const Printer& p) { return !p.failing(); }));
    EXPECT_EQ(gate->printed.back(), printoutNumber(7, 100));
    printer->finish(5000);
}

TEST(PrintingThreadTest, SettleTimeMakesAPrinterThatFailsAtOnceKnownAtOnce) {
    auto gate = std::make_shared<Gate>();
    setGate(*gate, true, true);  // refuses every printout without waiting
    std::unique_ptr<Printer> printer =
        printerOnItsOwnThread(std::make_unique<GatedPrinter>(gate), 3000, 5000);
    print(*printer, printoutNumber(1, 100));
    EXPECT_TRUE(printer->failing());  // known when endPrintout returned
    EXPECT_FALSE(printer->holding());

    // One that blocks holds endPrintout up no longer than the settle time.
    auto slow = std::make_shared<Gate>();
    std::unique_ptr<Printer> blocking =
        printerOnItsOwnThread(std::make_unique<GatedPrinter>(slow), 3000, 100);
    const auto start = Clock::now();
    print(*blocking, printoutNumber(1, 100));
    EXPECT_LT(msSince(start), 3000);
    EXPECT_TRUE(blocking->holding());
    EXPECT_FALSE(blocking->stalled());  // waiting, but not yet for the stall time
    setGate(*slow, true);
    blocking->finish(5000);
    printer->finish(5000);
}

TEST(PrintingThreadTest, WayOutLetsGoOfAPrinterThatBlocks) {
    auto gate = std::make_shared<Gate>();
    std::unique_ptr<Printer> printer = printerOnItsOwnThread(std::make_unique<GatedPrinter>(gate));
    print(*printer, printoutNumber(1, 100));
    ASSERT_TRUE(gateBecomes(*gate, [](Gate& g) { return g.waiting == 1; }));
    const auto start = Clock::now();
    printer->finish(200);
    printer.reset();
    EXPECT_GE(msSince(start), 190);
    EXPECT_LT(msSince(start), 3000);
    // The thread let go finishes its printout when the printer behind does.
    setGate(*gate, true);
    EXPECT_TRUE(gateBecomes(*gate, [](Gate& g) { return g.printed.size() == 1; }));
}

// Race direction with its printer stalled: reception, display, the log and
// the acknowledgements go on; the printouts wait and come out in order.
const Text kRule = Text(48, '+') + "\r";

Text sheetLine(int n) {
    return "IW1XYZ> @A[ 3[ " + std::to_string(n) + "[101[10.25.3[[[[[[[[\r";
}

Text sheetPrintout(int n) {
    return "MESSAGGIO DA IW1XYZ    12-22-2026  14:05:09\r\n" + kRule + "\n" +
           "ARRIVO PROVA n.  3   FOGLIO n. " + std::to_string(n) + "\r\n\n" +
           "1) 101   TEMPO  10.25.3\r\n" + "2)    TEMPO  \r\n" + "3)    TEMPO  \r\n" +
           "4)    TEMPO  \r\n" + "5)    TEMPO  \r\n" + kRule + "\n" + Text(10, '\n');
}

class StalledPrinterTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        ignoreWriteSignals();
    }
    PaperPipe pipe;
};

TEST_F(StalledPrinterTest, SheetsAreAnsweredWhilePrintoutsWaitAndThoseBeyondTheBoundAreMarked) {
    startUp();
    const int fd = pipe.giveWriteEnd();
    pipe.stuff(fd);
    const size_t printoutSize = sheetPrintout(10).size();
    usePrinterChannel(printerOnDescriptor(fd, 3 * printoutSize));

    std::vector<Text> acks;
    for (int n = 10; n <= 13; ++n) {
        passWith(sheetLine(n));
        acks.push_back("s IW1XYZ RICEVUTO FOGLIO N.  " + std::to_string(n) + "\r");
        if (n < 13) {
            EXPECT_EQ(rowText(1, kFaultColumn, 3), "   ") << n;  // queued is taken
        }
    }
    EXPECT_EQ(driver.sentTexts(), acks);
    EXPECT_NE(logAfterBanner().find("FOGLIO n. 13"), Text::npos);
    EXPECT_EQ(rowText(1, kFaultColumn, 3), "S  ");  // 13 did not fit
    EXPECT_EQ(printoutsNotPrinted(), 1);

    // The reader reads again: the program's wait writes the queue out.
    setWaiter(nullptr);
    Text paper;
    const auto start = Clock::now();
    while (paper.find(sheetPrintout(12)) == Text::npos && msSince(start) < 10000) {
        paper += pipe.take();
        serviceNow();
    }
    paper += pipe.take();
    ASSERT_NE(paper.find('M'), Text::npos);
    EXPECT_EQ(paper.substr(paper.find('M')),
              sheetPrintout(10) + sheetPrintout(11) + sheetPrintout(12));

    passWith(sheetLine(14));
    EXPECT_EQ(pipe.take(), sheetPrintout(14));
    EXPECT_EQ(rowText(1, kFaultColumn, 3), "   ");
    EXPECT_EQ(printoutsNotPrinted(), 1);
}

TEST_F(ServerTest, FifoWithoutItsReaderIsAPrinterNotConnected) {
    ASSERT_EQ(mkfifo("paper", 0600), 0);
    setenv("CR_PRINTER", "paper", 1);
    testing::internal::CaptureStdout();
    const bool started = startServer();  // and does not wait for a reader
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stampante non collegata !\n");
    EXPECT_FALSE(started);
    EXPECT_FALSE(std::filesystem::exists("LOG"));
}

}  // namespace
