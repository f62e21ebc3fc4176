// crbase's start-up checks, banner and working screen, and the main loop's keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "console/screen.h"
#include "console/window.h"
#include "server/log.h"
#include "server/tests/server_fixture.h"
#include "server/title_row.h"

namespace {

// The text a start prints when no driver is present, without the newline that FailedStartTest adds
// to each message before comparing.
constexpr const char* kNoDriver = "DRIVER ASSENTE O CARICATO SULL INTERRUPT SBAGLIATO (&hFE)";

// A driver that notes what the log held when a text was handed to it.
struct LogWatchingDriver : FakeDriver {
    // One copy of "LOG" for each ready() call. The copy is taken when readiness is asked, before
    // the base class answers, so it shows what was on disk ahead of the send.
    std::vector<Text> logAtSend;
    bool ready() override {
        logAtSend.push_back(fileText("LOG"));
        return FakeDriver::ready();
    }
};

// A driver whose text arrives just after the poll has found it empty, as when
// the keyboard check of the same pass services the link.
TEST_F(ServerTest, StartWritesTheBannerAndASecondRunAppendsItsOwn) {
    // Text from before the first start; it has to survive both starts, which shows that the log is
    // appended to and not truncated.
    writeFile("LOG", "earlier\r");
    startUp();
    EXPECT_EQ(fileText("LOG"), "earlier\r" + bannerAt("12-22-2026", "14:05:09"));

    serverEnd();
    // The banner writes the month first, so 2 January 2027 becomes 01-02-2027. The 60 hundredths
    // carry second 59 into the next minute.
    fixedTime = TimeOfDay{2027, 1, 2, 8, 0, 59, 60};  // rounds to 08:01:00
    startUp();
    EXPECT_EQ(fileText("LOG"), "earlier\r" + bannerAt("12-22-2026", "14:05:09") +
                                   bannerAt("01-02-2027", "08:01:00"));
}

TEST_F(ServerTest, WorkingScreenHasTitleRowAndEmptyWindow) {
    startUp();
    // The title takes 45 characters and 26 spaces fill it up to column 71. No pass has run yet, so
    // the clock is not drawn and columns 72 to 80 are still on background 0.
    EXPECT_EQ(rowText(1, 1, 71), "   RILIEVO CRONOMETRIA CORSE  STAZIONE SERVER" + Text(26, ' '));
    for (int c = 1; c <= 71; ++c) ASSERT_EQ(colourAt(1, c), attribute(15, 1)) << c;
    for (int c = 72; c <= 80; ++c) ASSERT_EQ(colourAt(1, c), attribute(15, 0)) << c;
    for (int r = 2; r <= 25; ++r) ASSERT_EQ(rowText(r), Text(80, ' ')) << r;
    EXPECT_EQ(windowRow, 2);
    EXPECT_EQ(windowColumn, 1);
    // Row 1 lies outside the area, which keeps the title row apart from the window's 24 rows.
    EXPECT_EQ(screen.areaTop, 2);
    EXPECT_EQ(screen.areaBottom, 25);
}

TEST_F(ServerTest, TitleRowMarksTheLinkWhileItIsNotConnectedInCellsItLeavesBlank) {
    startUp();
    // Returns the 12 cells of the mark, as many as "NON CONNESSO" has, and appends the first
    // column with a wrong colour. One comparison thus checks text and colour, and a failure names
    // the column.
    auto linkCells = [] {
        Text cells = rowText(1, kLinkMarkColumn, 12);
        for (int c = kLinkMarkColumn; c < kLinkMarkColumn + 12; ++c) {
            if (colourAt(1, c) != attribute(kFaultForeground, kFaultBackground)) {
                cells += " not red at " + std::to_string(c);
                break;
            }
        }
        return cells;
    };
    passWith("(1) CONNECTED to NET\r");
    // The comparison ends at column 69 because the clock, redrawn by every pass, begins at column
    // 70.
    EXPECT_EQ(rowText(1, 1, 69), titleLine().substr(0, 69));
    for (int c = 1; c <= 69; ++c) ASSERT_EQ(colourAt(1, c), attribute(15, 1)) << c;

    // The steps share one running server, so each starts from the state the previous one left. An
    // ordinary message and "*** TNC RESTORED" leave the mark standing; in this list it goes away
    // only with a CONNECTED line.
    struct Step {
        const char* received;
        bool marked;
    } steps[] = {{"(1) DISCONNECTED fm NET\r", true},   {"IW1XYZ> MSG: ciao\r", true},
                 {"(1) CONNECTED to NET\r", false},     {"*** TNC LOST\r", true},
                 {"*** TNC RESTORED\r", true},          {"(1) CONNECTED to NET\r", false},
                 {"(1) LINK FAILURE with NET\r", true}, {"(1) CONNECTED to NET\r", false}};
    for (const Step& step : steps) {
        passWith(step.received);
        if (step.marked) {
            EXPECT_EQ(linkCells(), "NON CONNESSO") << step.received;
        } else {
            EXPECT_EQ(rowText(1, 1, 69), titleLine().substr(0, 69)) << step.received;
            EXPECT_EQ(colourAt(1, kLinkMarkColumn), attribute(15, 1)) << step.received;
        }
        // Checked in both states: the title's 45 characters are never overwritten, and column 69
        // stays blank between the mark and the clock.
        EXPECT_EQ(rowText(1, 1, 45), titleLine().substr(0, 45)) << step.received;
        EXPECT_EQ(rowText(1, 69, 1), " ") << step.received;
    }
}

struct FailedStart {
    const char* name;
    bool driverPresent;
    const char* printer;  // CR_PRINTER, nullptr for unset
    bool logIsFolder;     // "LOG" cannot be opened for writing
    const char* message;
    // True only where the start gets past the printer and fails at the log, since opening the
    // printer creates its file.
    bool printerLeft;  // the default printer file exists afterwards
};

// GoogleTest finds this overload through the parameter's namespace and shows the case name instead
// of the raw bytes of the struct.
void PrintTo(const FailedStart& c, std::ostream* os) {
    *os << c.name;
}

class FailedStartTest : public ServerTest, public ::testing::WithParamInterface<FailedStart> {};

// Calls startServer directly, since startUp would assert success. No keys are queued, because a
// failed check returns before serverSetUp. serverEnd runs inside the capture, so anything it
// printed would also break the exact comparison of the output.
TEST_P(FailedStartTest, PrintsItsMessageAndOpensNothingAfterIt) {
    const FailedStart& c = GetParam();
    driver.isPresent = c.driverPresent;
    if (c.printer) setenv("CR_PRINTER", c.printer, 1);
    if (c.logIsFolder) mkdir("LOG", 0755);
    testing::internal::CaptureStdout();
    bool started = startServer();
    serverEnd();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(started);
    EXPECT_EQ(out, std::string(c.message) + "\n");
    EXPECT_EQ(std::filesystem::exists(kDefaultPrinter), c.printerLeft);
    // In the log case "LOG" is the folder made above, so its existence would prove nothing about
    // the server.
    if (!c.logIsFolder) {
        EXPECT_FALSE(std::filesystem::exists("LOG"));
    }
    EXPECT_FALSE(std::filesystem::exists("results.db"));
    EXPECT_EQ(logDescriptor(), -1);
    EXPECT_EQ(driver.sent, "");
    for (int r = 1; r <= 25; ++r) ASSERT_EQ(rowText(r), Text(80, ' ')) << r;
}

// The cases follow the order of the checks: driver, printer, log. Each one passes the checks
// before its own, which is why only the last leaves a printer file behind.
INSTANTIATE_TEST_SUITE_P(
    Checks, FailedStartTest,
    ::testing::Values(FailedStart{"NoDriver", false, nullptr, false, kNoDriver, false},
                      FailedStart{"PrinterMissingFolder", true, "no/such/folder/prn", false,
                                  "Stampante non collegata !", false},
                      FailedStart{"LogNotOpened", true, nullptr, true,
                                  "Problemi ad aprire il file di LOG !", true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ServerTest, PrinterNamedByTheVariableIsAppendedTo) {
    writeFile("paper", "old\n");
    // Must be set before startUp, whose checks open the printer; the fixture's TearDown unsets it
    // again.
    setenv("CR_PRINTER", (folder + "/paper").c_str(), 1);
    startUp();
    passWith("A> %x\r");
    EXPECT_EQ(fileText("paper"), "old\nNOTE:x\r\n");
    EXPECT_FALSE(std::filesystem::exists(kDefaultPrinter));
}

TEST_F(ServerTest, AltXClearsTheWholeScreenAndSendsNothing) {
    startUp();
    passWith("hello\r");
    pushKey(extendedKey(kScanAltX));
    // False is what ends the main loop. passWith asserts true, so the last pass is called
    // directly.
    EXPECT_FALSE(serverPass());
    for (int r = 1; r <= 25; ++r) ASSERT_EQ(rowText(r), Text(80, ' ')) << r;
    EXPECT_EQ(driver.sent, "");
}

TEST_F(ServerTest, EveryOtherKeyGoesToTheDriverUnchanged) {
    startUp();
    // One key per pass, each compared as a whole text: ENTER gains no line feed, and an extended
    // key arrives in one piece.
    for (const Text& key : {Text("a"), Text("\r"), Text("\x1b"), Text("\t"), Text("\b"),
                            extendedKey(59), extendedKey(kScanLeft)}) {
        pushKey(key);
        ASSERT_TRUE(serverPass());
        EXPECT_EQ(driver.sentTexts().back(), key);
    }
    const Text expected = Text("a\r\x1b\t\b") + extendedKey(59) + extendedKey(kScanLeft);
    EXPECT_EQ(driver.sent, expected);
    EXPECT_EQ(rowText(2), Text(80, ' '));  // no local echo
}

TEST_F(ServerTest, ReceivedTextIsShownAndLoggedBeforeTheKeyOfTheSamePassIsSent) {
    startUp();
    LogWatchingDriver watching;
    // Swapped in after startUp, so what the link set-up sends is not recorded. The fixture's
    // driver is put back below because this one is destroyed before TearDown calls serverEnd.
    useDriver(&watching);
    watching.receive("IW3> hi\r");
    pushKey("k");
    ASSERT_TRUE(serverPass());
    useDriver(&driver);
    EXPECT_EQ(watching.sent, "k");
    // Readiness was asked once, for the key. The log at that moment equals the final log, so
    // nothing was written after the send.
    ASSERT_EQ(watching.logAtSend.size(), 1u);
    EXPECT_EQ(watching.logAtSend[0], fileText("LOG"));
    EXPECT_EQ(logAfterBanner(), "\rMSG:hi\rIW3> hi\r");
    // The leading "\r" of the note moves off row 2, so the message stands on row 3 and its raw
    // line on row 4.
    EXPECT_EQ(rowText(3, 1, 7), "MSG:hi ");
    EXPECT_EQ(rowText(4, 1, 8), "IW3> hi ");
}

// Whatever the window shows is in "LOG" before the screen can reach the
// terminal: here the pass after a sheet's, waiting for a driver that is not
// ready for the acknowledgement, shows the screen.
TEST_F(ServerTest, LogHoldsTheBlockBeforeTheScreenIsShown) {
    startUp();
    Text logWhenShown;
    // The action runs when the server waits and keeps the log as it stood at that moment.
    waiter.actions.push_back([&] { logWhenShown = fileText("LOG"); });
    driver.readyAnswers = {false, false, true};
    driver.receive("IW1XYZ> @A[ 3[ 12[101[10.25.3[[[[[[[[\r");
    ASSERT_TRUE(serverPass());
    ASSERT_TRUE(serverPass());
    EXPECT_NE(logWhenShown.find("ARRIVO PROVA n.  3   FOGLIO n. 12\r"), Text::npos) << logWhenShown;
    // The closing rule after the fifth line shows that the block was logged to its end, not merely
    // begun.
    EXPECT_NE(logWhenShown.find("5)    TEMPO  \r" + Text(48, '+') + "\r"), Text::npos);
    EXPECT_EQ(driver.sent, "") << "the driver is not ready yet";
}

TEST_F(ServerTest, ClockIsRedrawnEachPassAndAnIdlePassWaits) {
    startUp();
    fixedTime.second = 59;
    // 49 hundredths stay below the half second, so the clock shows 59 and does not round up to
    // 14:06:00.
    fixedTime.hundredths = 49;
    // An empty action allows exactly one wait; a wait without a scripted action throws.
    waiter.actions.push_back([] {});
    const int waitsBefore = waiter.waits;
    ASSERT_TRUE(serverPass());
    EXPECT_EQ(waiter.waits, waitsBefore + 1);
    EXPECT_EQ(rowText(1, 70, 8), "14:05:59");
    for (int c = 70; c <= 77; ++c) ASSERT_EQ(colourAt(1, c), attribute(15, 1)) << c;
    EXPECT_EQ(rowText(1, 78, 3), "   ");
    EXPECT_EQ(colourAt(1, 78), attribute(15, 0));
    // Drawing the clock on row 1 must leave the window's area as it was.
    EXPECT_EQ(screen.areaTop, 2);

    passWith("x");  // something received: no wait
    EXPECT_EQ(waiter.waits, waitsBefore + 1);
}

// A link that keeps sending while acknowledgements go out: each poll ends
// after kPollLimit characters, so the keyboard is read between polls and
// memory stays bounded; nothing is lost, the rest comes in later polls.
TEST_F(ServerTest, PollUnderASteadyFloodEndsAndTheKeyboardIsRead) {
    // Each ready() call adds up to 3000 lines and the total stops at 6000, so two calls use up the
    // flood and the draining loop below can finish.
    struct FloodDuringAcks : FakeDriver {
        int lines = 0;
        bool ready() override {
            // Each acknowledgement sent brings more sheet lines.
            for (int i = 0; i < 3000 && lines < 6000; ++i, ++lines) {
                receive("IW1> @P[ 1[ " + std::to_string(lines % 30000) + "[7[[[[[[[[[\r");
            }
            return FakeDriver::ready();
        }
    } flood;
    startUp();
    // Declared after flood, so it is destroyed first, while the driver it refers to still exists.
    ScopedDriver scoped(&flood);
    flood.receive("IW1> @P[ 1[ 0[7[[[[[[[[[\r");
    pushKey(extendedKey(kScanAltX));
    serverPoll();  // the first line; its acknowledgement brings the flood
    finishReception();
    serverPoll();
    EXPECT_GE(receivedText.size(), kPollLimit);
    // A poll may run past kPollLimit, but by fewer than 64 characters.
    EXPECT_LT(receivedText.size(), kPollLimit + 64);
    EXPECT_FALSE(serverPass());  // ALT-X is read at once
    size_t taken = receivedText.size();
    // The bound of 1000 polls turns a poll that takes nothing into a failure instead of an endless
    // loop.
    for (int i = 0; i < 1000 && !flood.incoming.empty(); ++i) {
        serverPoll();
        taken += receivedText.size();
    }
    EXPECT_TRUE(flood.incoming.empty());
    // An empty buffer after the last poll means that no partial line was left over from the cuts
    // between polls.
    EXPECT_EQ(lineBuffer, "");
}

TEST_F(ServerTest, PassDoesNotWaitWhileTheDriverHoldsText) {
    startUp();
    LateTextDriver late;
    late.late = "IW3> hi\r";
    ScopedDriver scoped(&late);
    const int waitsBefore = waiter.waits;  // no scripted action: a wait would throw
    // Kept outside the macro so that the result can be checked afterwards; it starts false, so a
    // throw fails that check too.
    bool going = false;
    EXPECT_NO_THROW(going = serverPass());
    EXPECT_TRUE(going);
    EXPECT_EQ(waiter.waits, waitsBefore);
    ASSERT_TRUE(serverPass());
    EXPECT_EQ(logAfterBanner(), "\rMSG:hi\rIW3> hi\r");
}

}  // namespace
