// Reception at race direction: what each received line gives on the screen,
// in the log, on the printer and back over the link.
#include "server/reception.h"

#include <gtest/gtest.h>

#include "console/screen.h"
#include "console/window.h"
#include "server/journal.h"
#include "server/tests/journal_query.h"
#include "server/tests/server_fixture.h"

namespace {

// Feeds received text to the running server and compares what comes out: screen cells, the log
// after its banner, the printer's file and the text sent back. Each test calls startUp first, then
// passWith once for each poll. Complete lines are handled before the poll's raw text is logged, so
// a sheet's block or a note stands ahead of the line that caused it. The log ends its lines with
// CR alone while the printer gets CR and LF, hence the separate expected texts for the same sheet.
const Text kRule = Text(48, '+') + "\r";
const Text kHeading = "MESSAGGIO DA IW1XYZ    12-22-2026  14:05:09\r";
// After "@A[" come stage, number and five pairs of car and time, split at "[". The eight "[" after
// 10.25.3 leave the remaining four pairs empty. The leading spaces in " 3" and " 12" belong to the
// members.
const Text kFinishLine = "IW1XYZ> @A[ 3[ 12[101[10.25.3[[[[[[[[\r";

// The block of the finish sheet of stage 3 number 12 (car 101, time 10.25.3).
Text finishBlock() {
    // The two spaces before the 3 are one from the label and one from the member " 3". The label
    // "FOGLIO n." has no space of its own, so " 12" follows with just one.
    return kHeading + kRule + "ARRIVO PROVA n.  3   FOGLIO n. 12\r" + "1) 101   TEMPO  10.25.3\r" +
           "2)    TEMPO  \r" + "3)    TEMPO  \r" + "4)    TEMPO  \r" + "5)    TEMPO  \r" + kRule;
}

// The same block as the printer receives it.
Text finishPrintout() {
    // Besides the LF after each CR, paper gets an empty line under the stage line and ten line
    // feeds after the closing rule.
    return kHeading + "\n" + kRule + "\n" + "ARRIVO PROVA n.  3   FOGLIO n. 12\r\n" + "\n" +
           "1) 101   TEMPO  10.25.3\r\n" + "2)    TEMPO  \r\n" + "3)    TEMPO  \r\n" +
           "4)    TEMPO  \r\n" + "5)    TEMPO  \r\n" + kRule + "\n" + Text(10, '\n');
}

TEST_F(ServerTest, FinishSheetIsShownLoggedPrintedAndAcknowledged) {
    startUp();
    passWith(kFinishLine);
    // The block comes first because the line is handled before its raw text is logged.
    EXPECT_EQ(logAfterBanner(), finishBlock() + kFinishLine);
    EXPECT_EQ(fileText(kDefaultPrinter), finishPrintout());
    const std::vector<Text> ack = {"s IW1XYZ RICEVUTO FOGLIO N.  12\r"};
    EXPECT_EQ(driver.sentTexts(), ack);
    // The block was shown in another colour; the pass must leave 15 behind, or later text would
    // take on the block's colour.
    EXPECT_EQ(messageColour, 15);
}

TEST_F(ServerTest, BlockCellsAndColoursOnTheScreen) {
    startUp();
    passWith(kFinishLine);
    const char* rows[] = {"MESSAGGIO DA IW1XYZ    12-22-2026  14:05:09",
                          "++++++++++++++++++++++++++++++++++++++++++++++++",
                          "ARRIVO PROVA n.  3   FOGLIO n. 12",
                          "1) 101   TEMPO  10.25.3",
                          "2)    TEMPO  ",
                          "3)    TEMPO  ",
                          "4)    TEMPO  ",
                          "5)    TEMPO  ",
                          "++++++++++++++++++++++++++++++++++++++++++++++++",
                          "IW1XYZ> @A[ 3[ 12[101[10.25.3[[[[[[[["};
    // Output begins on row 2, so the nine block lines fill rows 2 to 10 in colour 12 and the raw
    // line takes row 11 in colour 15.
    for (int i = 0; i < 10; ++i) {
        const Text want = rows[i];
        const int row = 2 + i;
        // Reading one cell more than the text proves that nothing follows it, which a comparison
        // of the text alone would miss.
        ASSERT_EQ(rowText(row, 1, static_cast<int>(want.size()) + 1), want + " ") << row;
        ASSERT_EQ(colourAt(row, 1), attribute(i < 9 ? 12 : 15, 0)) << row;
        ASSERT_EQ(colourAt(row, static_cast<int>(want.size())), attribute(i < 9 ? 12 : 15, 0));
    }
    EXPECT_EQ(cellAt(12, 1).code, 219);  // the window mark below the raw line
    EXPECT_EQ(colourAt(12, 1), attribute(14, 0));

    // A start sheet's block is yellow.
    passWith("IW2> @P[ 1[ 5[7[[[[[[[[[\r");
    // The new block starts on row 12, over the window mark. The heading is there, the rule on 13,
    // the stage on 14, the cars on 15 to 19, the closing rule on 20 and the raw line on 21.
    EXPECT_EQ(rowText(12, 1, 12), "MESSAGGIO DA");
    EXPECT_EQ(colourAt(12, 1), attribute(14, 0));
    EXPECT_EQ(rowText(14, 1, 34), "PARTENZA PROVA n.  1   FOGLIO n. 5");
    EXPECT_EQ(rowText(15, 1, 5), "1) 7 ");
    // Column 48 is the last "+" of the closing rule, so the colour must hold to the very end of
    // the block.
    EXPECT_EQ(colourAt(20, 48), attribute(14, 0));
    EXPECT_EQ(colourAt(21, 1), attribute(15, 0));  // its raw line
}

TEST_F(ServerTest, StartSheetWithEmptyLinesPrintsLabelsAlone) {
    startUp();
    const Text line = "IW2ABC> @P[ 3[ 7[12[[34[[[[[[[\r";
    // A start sheet keeps the car and time pairs of a finish sheet: the empty member between 12
    // and 34 is the first car's time. That makes 34 the second car, not the third.
    passWith(line);
    const Text heading = "MESSAGGIO DA IW2ABC    12-22-2026  14:05:09\r";
    const Text stage = "PARTENZA PROVA n.  3   FOGLIO n. 7\r";
    EXPECT_EQ(fileText(kDefaultPrinter), heading + "\n" + kRule + "\n" + stage + "\n" + "\n" +
                                             "1) 12\r\n2) 34\r\n3) \r\n4) \r\n5) \r\n" + kRule +
                                             "\n" + Text(10, '\n'));
    EXPECT_EQ(logAfterBanner(),
              heading + kRule + stage + "1) 12\r2) 34\r3) \r4) \r5) \r" + kRule + line);
    EXPECT_EQ(driver.sent, "s IW2ABC RICEVUTO FOGLIO N.  7\r");
}

// A line, and what it gives after the pass: the log after the banner, the
// printer, and what was sent back.
struct LineCase {
    // Used as the test's name, so it must be unique and made of letters and digits.
    const char* name;
    Text received;
    Text log;
    Text printed;
    Text sent;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ReceivedLineTest : public ServerTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReceivedLineTest, ShownLoggedPrintedAndAnswered) {
    const LineCase& c = GetParam();
    startUp();
    passWith(c.received);
    // The log is the raw line preceded by whatever handling it produced; an unrecognised line
    // therefore leaves exactly its own text.
    EXPECT_EQ(logAfterBanner(), c.log);
    EXPECT_EQ(fileText(kDefaultPrinter), c.printed);
    EXPECT_EQ(driver.sent, c.sent);
    EXPECT_EQ(messageColour, 15);
}

const Text kShortFinish = "B> @A[ 2[-4[99\r";  // too few "[": members stay empty
// With its separators used up, the rest of the line goes to the last member: 99 becomes the fifth
// time, not the first car. The number "-4" has no leading space, so it touches "FOGLIO n.".
const Text kShortFinishBlock =
    "MESSAGGIO DA B    12-22-2026  14:05:09\r" + kRule + "ARRIVO PROVA n.  2   FOGLIO n.-4\r" +
    "1)    TEMPO  \r2)    TEMPO  \r3)    TEMPO  \r4)    TEMPO  \r5)    TEMPO  99\r" + kRule;
const Text kShortFinishPrintout =
    "MESSAGGIO DA B    12-22-2026  14:05:09\r\n" + kRule + "\n" +
    "ARRIVO PROVA n.  2   FOGLIO n.-4\r\n\n" +
    "1)    TEMPO  \r\n2)    TEMPO  \r\n3)    TEMPO  \r\n4)    TEMPO  \r\n5)    TEMPO  99\r\n" +
    kRule + "\n" + Text(10, '\n');

// Comments are logged and printed, messages are logged only, and sheets alone are acknowledged. A
// line that opens with "> " has no sender and is not handled, even when a second "> %" follows.
// Otherwise "> %" counts further along too, so "x> %y" gives the note "y". A sheet can also yield
// a message: with "x> y" as its fifth time, the block is followed by MSG:y.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReceivedLineTest,
    ::testing::Values(
        LineCase{"Comment", "IW3> %rain on the road\r",
                 "\rNOTE:rain on the road\rIW3> %rain on the road\r", "NOTE:rain on the road\r\n",
                 ""},
        LineCase{"EmptyComment", "IW3> %\r", "\rNOTE:\rIW3> %\r", "NOTE:\r\n", ""},
        LineCase{"Message", "IW3> car 12 stopped\r", "\rMSG:car 12 stopped\rIW3> car 12 stopped\r",
                 "", ""},
        LineCase{"MessageWithPercentLaterIsAComment", "IW3> x> %y\r", "\rNOTE:y\rIW3> x> %y\r",
                 "NOTE:y\r\n", ""},
        LineCase{"Unrecognised", "(1) CONNECTED to NET\r", "(1) CONNECTED to NET\r", "", ""},
        LineCase{"LoneCR", "\r", "\r", "", ""},
        LineCase{"PatternAtPositionOne", "> @P[ 1[ 2[3[[[[[[[[[\r", "> @P[ 1[ 2[3[[[[[[[[[\r", "",
                 ""},
        LineCase{"CommentPatternAtPositionOne", "> %x> %y\r", "> %x> %y\r", "", ""},
        LineCase{"MessagePatternOnlyAtStart", "> hello\r", "> hello\r", "", ""},
        LineCase{"LowerCaseLetterIsNoSheet", "A> @p[ 1[ 2[[\r", "\rMSG:@p[ 1[ 2[[\rA> @p[ 1[ 2[[\r",
                 "", ""},
        LineCase{"ShortFinishSheetLeavesMembersEmpty", kShortFinish,
                 kShortFinishBlock + kShortFinish, kShortFinishPrintout,
                 "s B RICEVUTO FOGLIO N. -4\r"},
        LineCase{
            "TimeFiveHoldingAMessage", "C> @A[ 1[ 1[[[[[[[[[[x> y\r",
            "MESSAGGIO DA C    12-22-2026  14:05:09\r" + kRule +
                "ARRIVO PROVA n.  1   FOGLIO n. 1\r" +
                "1)    TEMPO  \r2)    TEMPO  \r3)    TEMPO  \r4)    TEMPO  \r5)    TEMPO  x> y\r" +
                kRule + "\rMSG:y\r" + "C> @A[ 1[ 1[[[[[[[[[[x> y\r",
            "MESSAGGIO DA C    12-22-2026  14:05:09\r\n" + kRule + "\n" +
                "ARRIVO PROVA n.  1   FOGLIO n. 1\r\n\n" +
                "1)    TEMPO  \r\n2)    TEMPO  \r\n3)    TEMPO  \r\n4)    TEMPO  \r\n"
                "5)    TEMPO  x> y\r\n" +
                kRule + "\n" + Text(10, '\n'),
            "s C RICEVUTO FOGLIO N.  1\r"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ServerTest, ShorterSheetAfterALongerOneInTheSamePollShowsNoEarlierCars) {
    startUp();
    // The first sheet fills all ten members and the second sets almost none, so anything carried
    // over from A would show up in B's block.
    passWith("A> @A[ 1[ 1[11[t1[22[t2[33[t3[44[t4[55[t5\r" + kShortFinish);
    const Text log = logAfterBanner();
    const size_t second = log.find("MESSAGGIO DA B");
    ASSERT_NE(second, Text::npos);
    // Only the block's length is compared, because the raw text of both lines follows it in the
    // log.
    EXPECT_EQ(log.substr(second, kShortFinishBlock.size()), kShortFinishBlock);
    EXPECT_EQ(driver.sent, "s A RICEVUTO FOGLIO N.  1\rs B RICEVUTO FOGLIO N. -4\r");
}

TEST_F(ServerTest, LineSplitOverTwoPolls) {
    startUp();
    passWith("IW1XYZ> @A[ 3[ 12[1");
    // The raw part is logged at once, but nothing is answered until the CR completes the line.
    EXPECT_EQ(logAfterBanner(), "IW1XYZ> @A[ 3[ 12[1");
    EXPECT_EQ(driver.sent, "");
    passWith("01[10.25.3[[[[[[[[\r");
    // The block lands between the two halves of its raw line. This is the layout that
    // HeadingAfterTheStartOfARawLine in rebuild_test.cpp has to read back.
    EXPECT_EQ(logAfterBanner(), "IW1XYZ> @A[ 3[ 12[1" + finishBlock() + "01[10.25.3[[[[[[[[\r");
    EXPECT_EQ(fileText(kDefaultPrinter), finishPrintout());
    EXPECT_EQ(driver.sent, "s IW1XYZ RICEVUTO FOGLIO N.  12\r");
}

TEST_F(ServerTest, TwoLinesInOnePollAreHandledInOrder) {
    startUp();
    const Text comment = "IW1XYZ> %late\r";
    passWith(comment + kFinishLine);
    // Both lines are handled before either raw line is logged, so the note and the block stand
    // together in front of the two.
    EXPECT_EQ(logAfterBanner(), "\rNOTE:late\r" + finishBlock() + comment + kFinishLine);
    EXPECT_EQ(fileText(kDefaultPrinter), "NOTE:late\r\n" + finishPrintout());
    EXPECT_EQ(driver.sent, "s IW1XYZ RICEVUTO FOGLIO N.  12\r");
}

TEST_F(ServerTest, ControlCharactersStayOutOfDecodingButReachTheLog) {
    startUp();
    // A tab in the sheet number, a NUL and a backspace in the time, LF after CR.
    const Text line = Text("IW1XYZ> @A[ 3[ 1\t2[101[10.2") + '\0' + "\b5.3[[[[[[[[\r\n";
    passWith(line);
    // Decoding drops the control characters, so "1", tab, "2" reads as 12 and the broken time as
    // 10.25.3, while the log keeps every byte received.
    EXPECT_EQ(logAfterBanner(), finishBlock() + line);
    EXPECT_EQ(driver.sent, "s IW1XYZ RICEVUTO FOGLIO N.  12\r");
    // The LF after the CR must not stay behind as the start of the next line.
    EXPECT_EQ(lineBuffer, "");
}

TEST_F(ServerTest, OverlongLineIsShownAndLoggedButNotHandled) {
    startUp();
    const Text overlong = "IW1> @P[ 1[ 2[" + Text(kLineBufferLimit, '7') + "[[[[[[[[\r";
    // The sevens alone reach kLineBufferLimit, so with the text around them the line cannot fit.
    passWith(overlong);
    EXPECT_LE(lineBuffer.size(), kLineBufferLimit);
    // Raw text is logged whole whatever the line buffer could hold; the missing block shows that
    // the line was not handled.
    EXPECT_EQ(logAfterBanner(), overlong);
    EXPECT_EQ(fileText(kDefaultPrinter), "");
    EXPECT_EQ(driver.sent, "");

    // The next line is handled again; one of exactly the bound is still whole.
    const Text atBound = "IW1> " + Text(kLineBufferLimit - 5, 'm') + "\r";
    // "IW1> " is five characters, so with kLineBufferLimit - 5 letters the line is exactly at the
    // limit. The CR is not counted.
    passWith(atBound);
    // The message starts cleanly after the overlong line's CR, with no sevens or brackets left
    // over from it.
    EXPECT_EQ(logAfterBanner(),
              overlong + "\rMSG:" + Text(kLineBufferLimit - 5, 'm') + "\r" + atBound);
}

TEST_F(ServerTest, LineCutByAConnectionBoundaryIsShownAndLoggedButNeverHandled) {
    // Each case: received text, a boundary, received text. Only whole lines
    // after the boundary count; the raw text is logged as it came.
    startUp();
    struct Case {
        Text before, after;
        Text acknowledged;  // what goes back over the link
    };
    const Text cut = "IW1XYZ> @A[ 1[ 5[101[10.2";
    const Case cases[] = {
        // The backend's notice after the cut, on a line of its own.
        {cut, "\r*** TNC LOST\r", ""},
        // The rest of the line comes on the next connection.
        {cut, "5.3[[[[[[[[\r", ""},
        // The whole sheet again on the next connection: taken once.
        {cut, kFinishLine, "s IW1XYZ RICEVUTO FOGLIO N.  12\r"},
        // A boundary at a line's start cuts nothing.
        {"", kFinishLine, "s IW1XYZ RICEVUTO FOGLIO N.  12\r"},
        // A comment cut short is neither shown as a note nor printed.
        {"IW1XYZ> %nebb", "\r", ""},
    };
    for (const Case& c : cases) {
        resetReception();
        driver.sent.clear();
        driver.receive(c.before);
        driver.boundary();
        driver.receive(c.after);
        const Text logBefore = fileText("LOG");
        const size_t printedBefore = fileText(kDefaultPrinter).size();
        ASSERT_TRUE(serverPass());
        EXPECT_EQ(driver.sent, c.acknowledged) << c.before << c.after;
        const Text logged = fileText("LOG").substr(logBefore.size());
        const bool taken = !c.acknowledged.empty();
        EXPECT_EQ(logged, taken ? finishBlock() + c.before + c.after : c.before + c.after);
        EXPECT_EQ(fileText(kDefaultPrinter).substr(printedBefore), taken ? finishPrintout() : "");
    }
    // Only the whole sheet reached the journal (its second copy is a resend).
    EXPECT_EQ(query(kJournalFile, "SELECT count(*) FROM sheet"), (Rows{{"1"}}));
}

}  // namespace
