// Sheet entry and transmission, driven through the main loop with the keys an
// operator types: the lines handed to the driver, every early TAB exit, the
// answers, and the sheet number.
#include <gtest/gtest.h>

#include "console/editor.h"
#include "console/errortrap.h"
#include "console/screen.h"
#include "console/window.h"
#include "station/tests/station_fixture.h"
#include "station/transmit.h"

namespace {

// The window's mark is told by its character code alone; its colour is tested separately, in the
// last test.
constexpr uint8_t kMark = 219;

class SheetTest : public StationTest {
  protected:
    // Role 1 writes the departure station's configuration and any other value the arrival one. The
    // later expectations rest on these lines: sheets go to DIREZ1 and carry " 3" from PROVA, with
    // @P for role 1 and @A for role 2.
    void startAs(int role) {
        writeConfig(Text(role == 1 ? "STAZIONE PARTENZA\n" : "STAZIONE ARRIVO\n") +
                    "PROVA 3\nDIREZIONE DIREZ1\n");
        startStation();
    }
    // TAB on the main screen, then `keys` into the form, one key per character.
    void enter(const Text& keys) {
        // All keys are queued before the loop runs, so they must carry the form through to its
        // answer or to a TAB. A test that has to look at the screen halfway pushes a waiter action
        // instead.
        typeText("\t" + keys);
        EXPECT_TRUE(runPasses());
    }
};

// A sheet line holds ten values after its number, car and time in turn for five cars, with "["
// between them and none after the last. At the start station 7 and 8 therefore give "7[[8[", the
// times staying empty. A comment goes first on its own line behind "%", then the message without a
// prefix, then the sheet; an empty comment or message sends no line.
TEST_F(SheetTest, LinesOfFinishAndStartSheets) {
    struct Case {
        int role;
        Text keys;  // after the sheet number field
        std::vector<Text> lines;
    };
    const Text sheetFinish = "s DIREZ1 @A[ 3[ 1[101[10.25.3[[[[[[[[\r";
    const Text sheetStart = "s DIREZ1 @P[ 3[ 1[7[[8[[[[[[[\r";
    const Case cases[] = {
        {2,
         "101\r10.25.3\r\r\r\r\r\r\r\r\r"
         "\r\r"
         "S\r",
         {sheetFinish}},
        {2,
         "101\r10.25.3\r\r\r\r\r\r\r\r\r"
         "tutto ok\r\r"
         "S\r",
         {"s DIREZ1 %tutto ok\r", sheetFinish}},
        {2,
         "101\r10.25.3\r\r\r\r\r\r\r\r\r"
         "\rciao\r"
         "S\r",
         {"s DIREZ1 ciao\r", sheetFinish}},
        {2,
         "101\r10.25.3\r\r\r\r\r\r\r\r\r"
         "ok\rciao\r"
         "S\r",
         {"s DIREZ1 %ok\r", "s DIREZ1 ciao\r", sheetFinish}},
        {1,
         "7\r8\r\r\r\r"
         "\r\r"
         "S\r",
         {sheetStart}},
        {1,
         "7\r8\r\r\r\r"
         "ok [x]\rciao\r"
         "S\r",
         {"s DIREZ1 %ok [x]\r", "s DIREZ1 ciao\r", sheetStart}},
        {1,
         "\r\r\r\r\r"
         "\r\r"
         "S\r",
         {"s DIREZ1 @P[ 3[ 1[[[[[[[[[[\r"}},
    };
    for (const Case& c : cases) {
        resetScreen();
        freshOutbox();
        settings = StationSettings{};
        sheet = Sheet{};
        startAs(c.role);
        // The leading Enter accepts the offered number " 1". An arrival form then takes ten Enters
        // for cars and times, a departure form only five, before comment, message and answer.
        enter("\r" + c.keys);
        std::vector<Text> expected = c.lines;
        expected.push_back("");  // the main loop's driverSend of the emptied key
        EXPECT_EQ(driver.sentTexts(), expected) << c.keys;
        // The form is empty again and shows the next sheet number.
        EXPECT_EQ(rowText(3, 1, 18), " NUMERO FOGLIO 2  ");
        EXPECT_EQ(rowText(5, 1, 19), " 1) :" + Text(14, ' '));
        EXPECT_EQ(rowText(5, 20, 8), "TEMPO : ");
        EXPECT_EQ(rowText(5, 40, 20), "TRASMETTO (S/N):    ");
        EXPECT_EQ(rowText(11, 1, 20), " COMMENTO DATI  :   ");
        EXPECT_EQ(rowText(6, 40, 8), "Rilievo ");
        // Sending empties the stored values as well as the screen, otherwise the next entry would
        // offer the old ones again.
        EXPECT_EQ(sheet.comment, "");
        EXPECT_EQ(sheet.carNumbers[0], "");
    }
}

TEST_F(SheetTest, StartControlIsNeverAskedForTimes) {
    startAs(1);
    // Proves that the action below really ran; without it, its colour check could be skipped
    // unnoticed.
    bool looked = false;
    // Four Enters reach car 5; at the next wait the editor stands there.
    typeText("\t\r1\r2\r3\r4\r");
    waiter.actions.push_back([&] {
        looked = true;
        // Cars stand in rows 5 to 9 with their entry starting at column 6, so the cursor here
        // shows that four Enters passed four cars without stopping at a time.
        EXPECT_EQ(colourAt(9, 6), attribute(0, 15));  // cursor cell of car 5
        typeText("5\r\r\rS\r");
    });
    EXPECT_TRUE(runPasses());
    EXPECT_TRUE(looked);
    EXPECT_EQ(driver.sentTexts()[0], "s DIREZ1 @P[ 3[ 1[1[[2[[3[[4[[5[\r");
}

TEST_F(SheetTest, TabLeavesTheFormWithWhatWasTyped) {
    struct Case {
        int role;
        Text keys;
        int16_t number;
        std::vector<Text> cars;
        std::vector<Text> times;
        Text comment;
        Text message;
    };
    // TAB also keeps the field it is pressed in: "\b7\t" turns the offered " 1" into " 7" and
    // stores 7, and the 3 typed last in the second case becomes the third car although no Enter
    // follows it.
    const Case cases[] = {
        {2, "\b7\t", 7, {"", "", "", "", ""}, {"", "", "", "", ""}, "", ""},
        {2, "\r11\r\r22\r\r3\t", 1, {"11", "22", "3", "", ""}, {"", "", "", "", ""}, "", ""},
        {2,
         "\r11\r1.2\r22\r3.4\t",
         1,
         {"11", "22", "", "", ""},
         {"1.2", "3.4", "", "", ""},
         "",
         ""},
        {1,
         "\r1\r2\r3\r4\r5\rcom\t",
         1,
         {"1", "2", "3", "4", "5"},
         {"", "", "", "", ""},
         "com",
         ""},
        {1, "\r\r\r\r\r\rcom\rmsg\t", 1, {"", "", "", "", ""}, {"", "", "", "", ""}, "com", "msg"},
    };
    for (const Case& c : cases) {
        resetScreen();
        settings = StationSettings{};
        sheet = Sheet{};
        sheet.answer = "S";  // an old answer never sends by itself
        startAs(c.role);
        enter(c.keys);
        EXPECT_EQ(driver.sentTexts(), std::vector<Text>{""}) << c.keys;
        // The answer is emptied when entry begins, so an S left from an earlier sheet cannot send
        // this one when TAB skips the question.
        EXPECT_EQ(sheet.answer, "") << c.keys;
        EXPECT_EQ(sheet.number, c.number) << c.keys;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(sheet.carNumbers[i], c.cars[i]) << c.keys << " " << i;
            EXPECT_EQ(sheet.times[i], c.times[i]) << c.keys << " " << i;
        }
        EXPECT_EQ(sheet.comment, c.comment) << c.keys;
        EXPECT_EQ(sheet.message, c.message) << c.keys;
        // What was typed stays on the screen.
        EXPECT_EQ(rowText(5, 6, c.cars[0].size()), c.cars[0]) << c.keys;
        EXPECT_EQ(rowText(11, 18, c.comment.size()), c.comment) << c.keys;
        EXPECT_EQ(cellAt(windowRow, windowColumn).code, kMark);
    }
}

TEST_F(SheetTest, TheNextEntryStartsOverOnTheValuesLeft) {
    startAs(2);
    enter("\b7\r55\r\t");
    // Offered again: " 7" and "55"; Enter through and send.
    enter("\r\r\r\r\r\r\r\r\r\r\r\r\rS\r");
    // Index 0 is the empty text the main loop sent after the first, unsent entry, so the sheet is
    // the second item.
    EXPECT_EQ(driver.sentTexts()[1], "s DIREZ1 @A[ 3[ 7[55[[[[[[[[[\r");
    EXPECT_EQ(sheet.number, 8);
    EXPECT_EQ(rowText(3, 1, 18), " NUMERO FOGLIO 8  ");
}

TEST_F(SheetTest, OnlyTheAnswerSSends) {
    struct Case {
        Text keys;
        Text answer;
        bool sent;
    };
    // The answer is put in capitals and must then be exactly "S": a leading blank or a further
    // character prevents sending. TAB in the answer field counts like Enter, and the byte 0x85 is
    // left as it is.
    const Case cases[] = {
        {"s\r", "S", true},  {"S\r", "S", true},    {"S\t", "S", true}, {"si\r", "SI", false},
        {"N\r", "N", false}, {" S\r", " S", false}, {"\r", "", false},  {"s\x85\r", "S\x85", false},
    };
    for (const Case& c : cases) {
        resetScreen();
        freshOutbox();
        settings = StationSettings{};
        sheet = Sheet{};
        startAs(1);
        enter("\r12\r\r\r\r\r\r\r" + c.keys);
        EXPECT_EQ(sheet.answer, c.answer) << c.keys;
        // One text is the main loop's empty one; a sent sheet adds its own line before it, as
        // comment and message are empty here.
        EXPECT_EQ(driver.sentTexts().size(), c.sent ? 2u : 1u) << c.keys;
        EXPECT_EQ(sheet.carNumbers[0], c.sent ? "" : "12") << c.keys;
        EXPECT_EQ(sheet.number, c.sent ? 2 : 1) << c.keys;
        // A sheet not sent is said so in row 4, right of the form.
        EXPECT_EQ(rowText(4, 40, 40), c.sent ? Text(40, ' ') : Text(kSheetNotSent)) << c.keys;
        EXPECT_EQ(colourAt(4, 40), c.sent ? attribute(15, 0) : attribute(12, 0)) << c.keys;
    }
}

// The sign stays while the sheet waits in the form, goes while the form is
// edited again, and does not come back once the sheet is sent.
TEST_F(SheetTest, ASheetNotSentIsSaidSoUntilTheNextEntry) {
    startAs(1);
    enter("\r12\t");  // left with TAB in the second car number
    EXPECT_EQ(rowText(4, 40, 40), kSheetNotSent);
    EXPECT_EQ(rowText(4, 1, 39), Text(39, ' '));
    Text duringEntry;
    // Runs at the first wait inside the reopened form, when the sign must already be gone. The
    // Enters then keep the number and the 12, pass the four other cars, comment and message, and S
    // sends.
    waiter.actions.push_back([&] {
        duringEntry = rowText(4, 40, 40);
        typeText("\r\r\r\r\r\r\r\rS\r");
    });
    typeText("\t");
    EXPECT_TRUE(runPasses());
    EXPECT_EQ(duringEntry, Text(40, ' '));
    EXPECT_EQ(sheet.number, 2);  // sent
    EXPECT_EQ(rowText(4), Text(80, ' '));
}

TEST_F(SheetTest, SheetNumberWrapsAfter32767) {
    startAs(1);
    sheet.number = 32767;
    enter("\r\r\r\r\r\r\r\rS\r");
    EXPECT_EQ(driver.sentTexts()[0], "s DIREZ1 @P[ 3[ 32767[[[[[[[[[[\r");
    // The number is 16 bits wide, so counting on from 32767 gives -32768. On the screen the minus
    // takes the place of the blank that stands before a positive number.
    EXPECT_EQ(sheet.number, -32768);
    EXPECT_EQ(rowText(3, 1, 22), " NUMERO FOGLIO-32768  ");
}

TEST_F(SheetTest, TypedNumberReplacesTheCounter) {
    startAs(1);
    sheet.number = 9;
    enter("\b5\r\r\r\r\r\r\r\rS\r");
    EXPECT_EQ(driver.sentTexts()[0], "s DIREZ1 @P[ 3[ 5[[[[[[[[[[\r");
    EXPECT_EQ(sheet.number, 6);
    EXPECT_EQ(rowText(3, 1, 18), " NUMERO FOGLIO 6  ");
}

TEST_F(SheetTest, SheetNumberTextByTheNumberRule) {
    struct Case {
        Text keys;  // typed after the offered " 1" is erased
        int16_t number;
        int16_t error;
    };
    // Blanks inside are skipped, reading stops at the first character that does not fit, and text
    // without digits gives 0. Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    // 9E9 does not fit in 16 bits: the error flag is set and the old number 1 stays.
    const Case cases[] = {
        {"12a", 12, 0}, {"1 2", 12, 0}, {"", 0, 0},    {"abc", 0, 0},
        {"-3", -3, 0},  {"2.5", 2, 0},  {"3.5", 4, 0}, {"9E9", 1, 1},
    };
    startAs(1);
    for (const Case& c : cases) {
        // Set anew so that " 1" is offered in each case and two backspaces empty the field
        // exactly.
        sheet.number = 1;
        errorFlag = 0;
        enter("\b\b" + c.keys + "\t");
        EXPECT_EQ(sheet.number, c.number) << c.keys;
        EXPECT_EQ(errorFlag, c.error) << c.keys;
    }
}

TEST_F(SheetTest, FiveDigitsInsertedBeforeTheEndAreRefused) {
    startAs(1);
    sheet.number = 9;
    // " 9": left onto the 9, insert 4 4; left, 4; left, 4: " 44449".
    typeText("\t");
    // Cursor keys are not single characters, so the keys are pushed one by one. The text grows
    // from " 9" to " 449", " 4449" and " 44449", which exceeds 32767; the number stays 9.
    pushKeys({extendedKey(kScanLeft), "4", "4", extendedKey(kScanLeft), "4", extendedKey(kScanLeft),
              "4", "\t"});
    EXPECT_TRUE(runPasses());
    EXPECT_EQ(errorFlag, 1);
    EXPECT_EQ(sheet.number, 9);
}

TEST_F(SheetTest, WindowMarkIsHiddenWhileTheFormIsEdited) {
    startAs(1);
    driver.receive("ciao\r");
    EXPECT_TRUE(runPasses());
    // Stops the test if the received line brought no mark, since finding a blank there later would
    // then prove nothing.
    ASSERT_EQ(cellAt(19, 1).code, kMark);
    bool looked = false;
    typeText("\t");
    waiter.actions.push_back([&] {
        looked = true;
        EXPECT_EQ(cellAt(19, 1).code, ' ');
        typeText("\t");
    });
    EXPECT_TRUE(runPasses());
    EXPECT_TRUE(looked);
    EXPECT_EQ(cellAt(19, 1).code, kMark);
    EXPECT_EQ(colourAt(19, 1), attribute(14, 0));
    // Leaving the form must also give back the normal foreground and the text area of rows 1 to
    // 14, which later output relies on.
    EXPECT_EQ(screen.foreground, 15);
    EXPECT_EQ(screen.areaTop, 1);
    EXPECT_EQ(screen.areaBottom, 14);
}

}  // namespace
