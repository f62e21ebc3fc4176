// Race direction's records: the printer and the log when their writes fail,
// the fault marks on the title row, and the acknowledgement after the
// printout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "console/errortrap.h"
#include "console/screen.h"
#include "server/log.h"
#include "server/printout.h"
#include "server/tests/server_fixture.h"
#include "server/title_row.h"

namespace {

// A printer whose writes fail while `failing` is set; it notes what the
// driver had been sent at each write.
struct ScriptedPrinter : Printer {
    struct State {
        bool failing = false;
        Text bytes;
        std::vector<size_t> sentAtWrite;
        const FakeDriver* driver = nullptr;
    };
    State* state;
    explicit ScriptedPrinter(State* s) : state(s) {}
    bool write(const Text& bytes) override {
        state->sentAtWrite.push_back(state->driver->sent.size());
        if (state->failing) return false;
        state->bytes += bytes;
        return true;
    }
};

// The three cells of the fault marks, as codes and as whether each is red.
struct Marks {
    Text codes;
    bool printerRed, logRed;
};
Marks marks() {
    auto red = [](int c) {
        return colourAt(1, c) == attribute(kFaultForeground, kFaultBackground);
    };
    return {rowText(1, kFaultColumn, 3), red(78), red(79)};
}

const Text kSheet = "IW1> @P[ 1[ 9[5[[[[[[[[[\r";

TEST_F(ServerTest, LogWriteFailingMidRunIsMarkedUntilAWriteSucceeds) {
    startUp();
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_GE(dup2(full, logDescriptor()), 0);
    close(full);
    errorFlag = 0;
    passWith(kSheet);
    EXPECT_EQ(marks().codes, " L ");
    EXPECT_TRUE(marks().logRed);
    EXPECT_EQ(errorFlag, 1);
    EXPECT_EQ(logAfterBanner(), "");
    // Printing and the acknowledgement went on.
    EXPECT_NE(fileText(kDefaultPrinter), "");
    EXPECT_EQ(driver.sent, "s IW1 RICEVUTO FOGLIO N.  9\r");

    passWith("x");  // still failing: the mark stays
    EXPECT_TRUE(marks().logRed);

    int good = open("LOG", O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(good, 0);
    ASSERT_GE(dup2(good, logDescriptor()), 0);
    close(good);
    passWith("IW3> ok\r");
    EXPECT_EQ(marks().codes, "   ");
    EXPECT_EQ(colourAt(1, 79), attribute(15, 0));
    EXPECT_EQ(logAfterBanner(), "\rMSG:ok\rIW3> ok\r");
}

TEST_F(ServerTest, PrinterThatCannotTakeBytesIsMarked) {
    setenv("CR_PRINTER", "/dev/full", 1);
    startUp();
    passWith("IW3> %note\r");
    EXPECT_EQ(marks().codes, "S  ");
    EXPECT_TRUE(marks().printerRed);
    EXPECT_FALSE(marks().logRed);
    EXPECT_EQ(logAfterBanner(), "\rNOTE:note\rIW3> %note\r");
}

TEST_F(ServerTest, PrinterFaultClearsAfterAGoodWriteAndTheAcknowledgementFollowsThePrintout) {
    startUp();
    ScriptedPrinter::State paper;
    paper.driver = &driver;
    usePrinterChannel(std::make_unique<ScriptedPrinter>(&paper));

    paper.failing = true;
    passWith(kSheet);
    EXPECT_EQ(marks().codes, "S  ");
    EXPECT_EQ(driver.sent, "s IW1 RICEVUTO FOGLIO N.  9\r");  // sent all the same
    ASSERT_EQ(paper.sentAtWrite.size(), 20u);                 // every line tried
    for (size_t at : paper.sentAtWrite) EXPECT_EQ(at, 0u);    // all before the answer

    paper.failing = false;
    passWith("IW3> %ok\r");
    EXPECT_EQ(marks().codes, "   ");
    EXPECT_EQ(paper.bytes, "NOTE:ok\r\n");
}

TEST_F(ServerTest, BothFaultsShowTogether) {
    setenv("CR_PRINTER", "/dev/full", 1);
    startUp();
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(dup2(full, logDescriptor()), 0);
    close(full);
    passWith("IW3> %x\r");
    EXPECT_EQ(marks().codes, "SL ");
    EXPECT_TRUE(marks().printerRed);
    EXPECT_TRUE(marks().logRed);
}

TEST_F(ServerTest, EmptyTextsLogNothingAndPrintALoneLineFeed) {
    startUp();
    logText("");
    printLine("");
    printLine("a\r");
    EXPECT_EQ(fileText(kDefaultPrinter), "");  // a printout reaches the printer whole, at its end
    endPrintout();
    EXPECT_EQ(logAfterBanner(), "");
    EXPECT_EQ(fileText(kDefaultPrinter), "\na\r\n");
}

}  // namespace
