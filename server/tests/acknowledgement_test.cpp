// Race direction's acknowledgements: each leaves only once its sheet is safe
// (its block synced to disk in "LOG", the sheet committed to the journal or
// waiting for it), never when neither the log nor the printer took it; and a
// driver that is not ready never holds the loop: the acknowledgements and the
// operator's keys wait for it in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "console/keyboard.h"
#include "console/screen.h"
#include "server/journal.h"
#include "server/journal_queue.h"
#include "server/log.h"
#include "server/outgoing.h"
#include "server/printout.h"
#include "server/tests/journal_query.h"
#include "server/tests/server_fixture.h"

namespace {

const Text kStart = "IW1PA> @P[ 3[ 1[101[[102[[[[[[[\r";
const Text kFinish = "IW1AR> @A[ 3[ 1[101[10.25.3[[[[[[[[\r";
const Text kStartAck = "s IW1PA RICEVUTO FOGLIO N.  1\r";
const Text kFinishAck = "s IW1AR RICEVUTO FOGLIO N.  1\r";

// What the records held when an acknowledgement's first character was sent.
struct AtSend {
    unsigned syncs;
    Text log;
    size_t journalSheets;
};

struct WatchingDriver : FakeDriver {
    std::vector<AtSend> seen;
    bool textStarts = false;
    bool ready() override {
        textStarts = FakeDriver::ready();
        return textStarts;
    }
    void sendCharacter(uint8_t code) override {
        if (textStarts) {
            seen.push_back(
                {logSyncs(), fileText("LOG"), query(kJournalFile, "SELECT id FROM sheet").size()});
        }
        textStarts = false;
        FakeDriver::sendCharacter(code);
    }
};

// The log's descriptor made to fail every write from now on, as on a full disk.
void fillTheDisk() {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_GE(dup2(full, logDescriptor()), 0);
    close(full);
}

struct SafetyCase {
    const char* name;
    bool logFails;
    bool printerFails;
    bool journalLocked;
    bool acknowledged;
    bool printerHolds = false;  // a printer that keeps its printouts queued
};

// A printer that takes every printout and writes none yet (a device or FIFO
// that takes no data): they wait in memory.
struct HoldingPrinter : Printer {
    bool write(const Text&) override { return true; }
    bool holding() const override { return true; }
};

void PrintTo(const SafetyCase& c, std::ostream* os) {
    *os << c.name;
}

class SheetSafetyTest : public ServerTest, public ::testing::WithParamInterface<SafetyCase> {};

TEST_P(SheetSafetyTest, AcknowledgedOnlyOnceSafe) {
    const SafetyCase& c = GetParam();
    if (c.printerFails) setenv("CR_PRINTER", "/dev/full", 1);
    WatchingDriver watching;
    startUp();
    ScopedDriver scoped(&watching);
    sqlite3* other = nullptr;
    if (c.journalLocked) {
        ASSERT_EQ(sqlite3_open(kJournalFile, &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    if (c.printerHolds) usePrinterChannel(std::make_unique<HoldingPrinter>());
    if (c.logFails) fillTheDisk();
    const unsigned syncsBefore = logSyncs();

    watching.receive(kStart + kFinish);
    ASSERT_TRUE(serverPass());
    if (other) sqlite3_close(other);

    if (!c.acknowledged) {
        EXPECT_EQ(watching.sent, "") << "the control sends the sheets again";
        return;
    }
    EXPECT_EQ(watching.sentTexts(), (std::vector<Text>{kStartAck, kFinishAck}));
    ASSERT_EQ(watching.seen.size(), 2u);
    for (const AtSend& at : watching.seen) {
        if (!c.logFails) {
            EXPECT_GT(at.syncs, syncsBefore) << "the log synced before";
            EXPECT_NE(at.log.find("FOGLIO n. 1\r1) 101   TEMPO  10.25.3\r"), Text::npos);
        }
        EXPECT_EQ(at.journalSheets, c.journalLocked ? 0u : 2u);
    }
    EXPECT_EQ(journalWaiting(), c.journalLocked ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Records, SheetSafetyTest,
    ::testing::Values(SafetyCase{"AllTakeIt", false, false, false, true},
                      SafetyCase{"JournalLockedTheSheetsWait", false, false, true, true},
                      SafetyCase{"LogFailsThePrinterHasIt", true, false, false, true},
                      SafetyCase{"PrinterFailsTheLogHasIt", false, true, false, true},
                      SafetyCase{"NeitherLogNorPrinter", true, true, false, false},
                      SafetyCase{"LogFailsThePrintoutsOnlyQueued", true, false, false, false, true},
                      SafetyCase{"ThePrintoutsQueuedTheLogHasIt", false, false, false, true, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A driver that stays not ready (a link whose far end stopped reading): every
// pass goes on, reception and clock included, the acknowledgements and keys
// wait in order, and go out in that order once the driver takes text again.
TEST_F(ServerTest, ADriverNotReadyNeverHoldsTheLoop) {
    struct Stalled : FakeDriver {
        bool stalled = true;
        bool ready() override {
            ++readyQueries;
            if (stalled) return false;
            return FakeDriver::ready();
        }
    } stalled;
    startUp();
    ScopedDriver scoped(&stalled);
    stalled.receive(kStart);
    ASSERT_TRUE(serverPass());
    pushKey("k");
    fixedTime.second = 10;
    stalled.receive(kFinish);
    ASSERT_TRUE(serverPass());
    EXPECT_EQ(rowText(1, 70, 8), "14:05:10") << "the clock goes on";
    EXPECT_NE(logAfterBanner().find("ARRIVO PROVA n.  3"), Text::npos) << "so does reception";
    EXPECT_EQ(queuedForDriver(), 3u);
    EXPECT_EQ(stalled.sent, "");

    stalled.stalled = false;
    pushKey("j");
    ASSERT_TRUE(serverPass());
    // In the order the passes made them: a pass's acknowledgements, then its key.
    EXPECT_EQ(stalled.sentTexts(), (std::vector<Text>{kStartAck, kFinishAck, "k", "j"}));

    // ALT-X ends the loop while texts wait.
    stalled.stalled = true;
    stalled.receive(kStart);
    pushKey(extendedKey(kScanAltX));
    EXPECT_FALSE(serverPass());
}

// One station floods race direction with sheets while the link is slow:
// its acknowledgements fill its own share only, and another control's
// acknowledgement and the operator's key are neither left out nor made to
// wait behind the flood.
TEST_F(ServerTest, AFloodFromOneStationNeitherCrowdsOutNorHoldsUpAnothersAcknowledgement) {
    struct Gated : FakeDriver {
        int allowed = 0;  // texts the driver takes before it is not ready again
        bool ready() override {
            ++readyQueries;
            if (allowed == 0) return false;
            --allowed;
            return FakeDriver::ready();
        }
    } gated;
    startUp();
    ScopedDriver scoped(&gated);
    constexpr int kFlood = 800;
    Text flood;
    for (int n = 1; n <= kFlood; ++n)
        flood += "IW1FLD> @P[ 3[ " + std::to_string(n) + "[101[[[[[[[[[\r";
    gated.receive(flood);
    ASSERT_TRUE(serverPass());
    const size_t floodQueued = queuedForDriver();
    EXPECT_LT(floodQueued, static_cast<size_t>(kFlood));  // beyond its share: left out
    EXPECT_GE(floodQueued * Text("s IW1FLD RICEVUTO FOGLIO N.  800\r").size(), kShareLimit - 64);

    gated.receive(kStart);
    pushKey("k");
    ASSERT_TRUE(serverPass());
    EXPECT_EQ(queuedForDriver(), floodQueued + 2);  // both taken

    gated.allowed = 4;
    sendQueued();
    EXPECT_EQ(gated.sentTexts(), (std::vector<Text>{"s IW1FLD RICEVUTO FOGLIO N.  1\r", kStartAck,
                                                    "k", "s IW1FLD RICEVUTO FOGLIO N.  2\r"}));
    gated.allowed = 1000000;
    sendQueued();
    EXPECT_EQ(queuedForDriver(), 0u);
    EXPECT_EQ(gated.sentTexts().back(),
              "s IW1FLD RICEVUTO FOGLIO N.  " + std::to_string(floodQueued) + "\r");
}

}  // namespace
