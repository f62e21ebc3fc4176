// Race direction printing to a CUPS destination (CR_PRINTER=cups:DEST): every
// printout one job, through a scheduler of the test's own with the cups-pdf
// virtual printer; the destination at start-up; jobs the scheduler refuses;
// and the text a job carries.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "console/errortrap.h"
#include "console/screen.h"
#include "server/printer_cups.h"
#include "server/printout.h"
#include "server/tests/server_fixture.h"
#include "server/title_row.h"
#include "tests/support/cups_server.h"

namespace {

const Text kRule = Text(48, '+') + "\r";
const Text kFinishLine = "IW1XYZ> @A[ 3[ 12[101[10.25.3[[[[[[[[\r";
const Text kAcknowledgement = "s IW1XYZ RICEVUTO FOGLIO N.  12\r";

// The printout of that finish sheet, as the printer is given it.
Text finishPrintout() {
    return "MESSAGGIO DA IW1XYZ    12-22-2026  14:05:09\r\n" + kRule + "\n" +
           "ARRIVO PROVA n.  3   FOGLIO n. 12\r\n" + "\n" + "1) 101   TEMPO  10.25.3\r\n" +
           "2)    TEMPO  \r\n" + "3)    TEMPO  \r\n" + "4)    TEMPO  \r\n" + "5)    TEMPO  \r\n" +
           kRule + "\n" + Text(10, '\n');
}

// The lines of a text that are not empty, with each run of blanks as one
// blank and none at either end (PDF text has no exact spacing).
std::vector<std::string> inkedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string squeezed;
        for (const char c : line) {
            const bool blank = c == ' ' || c == '\r' || c == '\f' || c == '\t';
            if (blank && (squeezed.empty() || squeezed.back() == ' ')) continue;
            squeezed.push_back(blank ? ' ' : c);
        }
        while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
        if (!squeezed.empty()) lines.push_back(squeezed);
    }
    return lines;
}

Text faultMarks() {
    return rowText(1, kFaultColumn, 3);
}

// Redraws the title row until its marks read `marks` (true) or ten seconds
// pass: what became of a job is learned from the thread that submits it.
bool marksBecome(const Text& marks) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        drawClock();
        if (faultMarks() == marks) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class CupsPrinterTest : public ServerTest {
  protected:
    std::unique_ptr<CupsServer> cups;

    void SetUp() override {
        ServerTest::SetUp();
        // This machine's scheduler runs the filter, which a cross build makes
        // for another processor.
        const char* emulator = std::getenv("CR_TEST_EMULATOR");
        if (emulator != nullptr && *emulator != '\0') {
            GTEST_SKIP() << "the scheduler cannot run a filter built for the emulated processor";
        }
        cups = std::make_unique<CupsServer>(CR_BIN_DIR "/cups_text_filter");
        if (!cups->ok()) GTEST_SKIP() << cups->whyNot();
        useCupsServer(cups->socket());
    }

    void TearDown() override {
        ServerTest::TearDown();  // closes the printer first
        cups.reset();
        unsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }

    // Points libcups at a server, as CUPS_SERVER does for the program.
    static void useCupsServer(const std::string& server) {
        setenv("CUPS_SERVER", server.c_str(), 1);
        cupsSetServer(nullptr);  // read again from the environment
    }
};

TEST_F(CupsPrinterTest, FinishSheetAndCommentEachComeOutAsOneJobWithTheirLines) {
    setenv("CR_PRINTER", "cups:pdf", 1);
    startUp();

    passWith(kFinishLine);
    ASSERT_TRUE(cups->waitForPdfs(1)) << cups->logTail();
    EXPECT_EQ(cups->jobCount(), 1);
    EXPECT_EQ(driver.sentTexts(), std::vector<Text>{kAcknowledgement});

    // "caffè N° 3" in code page 437.
    passWith("IW3> %caff\x8A N\xF8 3\r");
    ASSERT_TRUE(cups->waitForPdfs(2)) << cups->logTail();
    EXPECT_EQ(cups->jobCount(), 2);

    // Each job holds its printout's bytes, in UTF-8.
    const std::vector<std::string> documents = cups->jobDocuments();
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0], finishPrintout());
    EXPECT_EQ(documents[1], "NOTE:caff\xC3\xA8 N\xC2\xB0 3\r\n");

    // And each PDF the printout's lines, nothing else.
    const std::vector<std::string> pdfs = cups->pdfFiles();
    ASSERT_EQ(pdfs.size(), 2u);
    EXPECT_EQ(inkedLines(pdfText(pdfs[0])), inkedLines(finishPrintout()));
    EXPECT_EQ(inkedLines(pdfText(pdfs[1])),
              std::vector<std::string>{"NOTE:caff\xC3\xA8 N\xC2\xB0 3"});

    EXPECT_EQ(faultMarks(), "   ");
    EXPECT_FALSE(std::filesystem::exists("prn"));
}

TEST_F(CupsPrinterTest, CupsWithoutANameIsTheDefaultDestination) {
    setenv("CR_PRINTER", "cups:", 1);
    startUp();
    passWith("IW3> %x\r");
    ASSERT_TRUE(cups->waitForPdfs(1)) << cups->logTail();
    EXPECT_EQ(cups->jobDocuments(), std::vector<std::string>{"NOTE:x\r\n"});
}

// A destination that is not there at start-up: no such queue, or no server.
struct MissingDestination {
    const char* name;
    const char* printer;  // CR_PRINTER
    bool serverGone;      // CUPS_SERVER names a socket nobody listens on
};

void PrintTo(const MissingDestination& c, std::ostream* os) {
    *os << c.name;
}

class MissingDestinationTest : public CupsPrinterTest,
                               public ::testing::WithParamInterface<MissingDestination> {};

TEST_P(MissingDestinationTest, IsAPrinterNotConnected) {
    const MissingDestination& c = GetParam();
    setenv("CR_PRINTER", c.printer, 1);
    if (c.serverGone) useCupsServer(folder + "/nobody.sock");
    testing::internal::CaptureStdout();
    const bool started = startServer();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(started);
    EXPECT_EQ(out, "Stampante non collegata !\n");
    EXPECT_FALSE(std::filesystem::exists("LOG"));
    EXPECT_FALSE(std::filesystem::exists("prn"));
    EXPECT_EQ(cups->jobCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(AtStartUp, MissingDestinationTest,
                         ::testing::Values(MissingDestination{"NoSuchQueue", "cups:nosuch", false},
                                           MissingDestination{"NoServer", "cups:pdf", true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(CupsPrinterTest, RefusedJobIsMarkedOnTheTitleRowAndTheProgramGoesOn) {
    setenv("CR_PRINTER", "cups:pdf", 1);
    startUp();
    passWith("IW3> %first\r");
    ASSERT_TRUE(cups->waitForPdfs(1)) << cups->logTail();

    ASSERT_TRUE(cups->setAccepting(false));
    errorFlag = 0;
    passWith(kFinishLine);
    EXPECT_TRUE(marksBecome("S  ")) << faultMarks();
    EXPECT_EQ(errorFlag, 1);
    EXPECT_EQ(driver.sentTexts(), std::vector<Text>{kAcknowledgement});  // answered all the same
    EXPECT_NE(logAfterBanner().find("FOGLIO n. 12"), Text::npos);        // and logged

    ASSERT_TRUE(cups->setAccepting(true));
    passWith("IW3> %again\r");
    EXPECT_TRUE(marksBecome("   ")) << faultMarks();
    ASSERT_TRUE(cups->waitForPdfs(2)) << cups->logTail();
    const std::vector<std::string> documents{"NOTE:first\r\n", "NOTE:again\r\n"};
    EXPECT_EQ(cups->jobDocuments(), documents);
    EXPECT_EQ(cups->jobCount(), 2);  // the refused sheet left no job behind
}

// Stands between libcups and the scheduler on a socket of its own: passes
// the first exchange through, then hangs up on whatever a client sends next,
// on that connection or a new one.
class HangUpAfterFirstAnswer {
  public:
    HangUpAfterFirstAnswer(const std::string& path, const std::string& server)
        : path_(path), server_(server) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un a = address(path);
        ok_ = bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
              listen(listener_, 8) == 0;
        if (ok_) thread_ = std::thread([this] { run(); });
    }
    ~HangUpAfterFirstAnswer() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        close(listener_);
        unlink(path_.c_str());
    }
    bool ok() const { return ok_; }

  private:
    static sockaddr_un address(const std::string& path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        return a;
    }

    void run() {
        int client = -1, upstream = -1;
        bool answered = false;
        auto hangUp = [&] {
            if (client >= 0) close(client);
            if (upstream >= 0) close(upstream);
            client = upstream = -1;
        };
        while (!done_) {
            pollfd fds[3] = {{listener_, POLLIN, 0}, {client, POLLIN, 0}, {upstream, POLLIN, 0}};
            if (poll(fds, 3, 20) <= 0) continue;
            char buf[65536];
            if (fds[0].revents & POLLIN) {
                const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (answered || client >= 0) {
                    close(c);
                } else {
                    client = c;
                    upstream = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    const sockaddr_un a = address(server_);
                    if (connect(upstream, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                        hangUp();
                    }
                }
            }
            if (client >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = read(client, buf, sizeof buf);
                if (n <= 0 || answered || send(upstream, buf, n, MSG_NOSIGNAL) != n) hangUp();
            }
            if (upstream >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = read(upstream, buf, sizeof buf);
                if (n <= 0 || send(client, buf, n, MSG_NOSIGNAL) != n) hangUp();
                answered = answered || n > 0;
            }
        }
        hangUp();
    }

    std::string path_, server_;
    int listener_ = -1;
    bool ok_ = false;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(CupsPrinterTest, ServerHangingUpMidJobFailsThePrintoutWithoutEndingTheProgram) {
    HangUpAfterFirstAnswer proxy(folder + "/proxy.sock", cups->socket());
    ASSERT_TRUE(proxy.ok());
    std::unique_ptr<Printer> printer = openCupsPrinter("pdf");  // straight to the scheduler
    ASSERT_NE(printer, nullptr);
    useCupsServer(folder + "/proxy.sock");
    // The job is made; its document is more than the connection holds, and
    // the line goes dead while it is written.
    ASSERT_TRUE(printer->write(Text(8 << 20, 'x')));
    EXPECT_FALSE(printer->endPrintout());  // and no SIGPIPE ended the test
    EXPECT_TRUE(printer->endPrintout());   // nothing is held any more
}

TEST(PrintoutText, ControlCodesStayAndEveryOtherCodeIsItsGlyphInUtf8) {
    const std::pair<Text, std::string> cases[] = {
        {"NOTE:x\r\n", "NOTE:x\r\n"},
        {"\n\f\t", "\n\f\t"},
        {"\x82\x8A\xF8", "\xC3\xA9\xC3\xA8\xC2\xB0"},              // é è °
        {"\xC4\xB3\xDB", "\xE2\x94\x80\xE2\x94\x82\xE2\x96\x88"},  // ─ │ █
        {"\x7F\xFF", "\xE2\x8C\x82\xC2\xA0"},                      // ⌂, no-break space
        {"", ""},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(printoutText(bytes), text) << bytes;
}

}  // namespace
