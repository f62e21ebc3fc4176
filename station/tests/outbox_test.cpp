// The control's outbox: received lines and race direction's acknowledgement,
// the resend schedule on a clock of the test's own, numbering after a
// restart, the outbox's rows on the main screen, its view, and an outbox file
// that cannot be opened or written.
#include "station/outbox.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "console/keyboard.h"
#include "console/screen.h"
#include "link/formats.h"
#include "station/outbox_traffic.h"
#include "station/outbox_view.h"
#include "station/received_lines.h"
#include "station/tests/station_fixture.h"

namespace {

// Follows a sheet from the form through sending and resending to its acknowledgement, and over a
// restart. Driver text is assembled into lines, and a line may acknowledge a sheet or bring news
// of the link; the outbox keeps each waiting sheet with the time it is next due. outboxStep takes
// the time as an argument, so the tests move through hours without sleeping. The sheets live both
// in the global outbox and in outbox.db, so a restart is played by resetting the globals and
// starting again on the same file.
Text padded(Text t) {
    t.resize(kColumns, ' ');
    return t;
}

TEST(ReceivedLinesTest, AcknowledgementIsOnlyTheWholeLineFromRaceDirection) {
    struct Case {
        std::vector<Text> pieces;   // received text, poll by poll
        std::vector<Text> numbers;  // acknowledged number texts, in order
    };
    // The number text is what follows "N. " and begins with a blank or a minus sign: "N.  1" gives
    // " 1" and "N. -3" gives "-3". This is why one blank too few or too many, a leading zero or
    // anything after the digits makes the line ordinary text.
    const Case cases[] = {
        {{"DIREZ> RICEVUTO FOGLIO N.  1\r"}, {" 1"}},
        {{"DIR", "EZ> RICEVUTO FO", "GLIO N.  12\r\n"}, {" 12"}},
        {{"\nDIREZ> RICEVUTO FOGLIO N. -3\r\0"}, {"-3"}},
        {{"DIREZ> RICEVUTO FOGLIO N.  1\rDIREZ> RICEVUTO FOGLIO N.  2\r"}, {" 1", " 2"}},
        // Callsigns compare as the link compares them.
        {{"direz> RICEVUTO FOGLIO N.  4\r"}, {" 4"}},
        {{"DIREZ-0> RICEVUTO FOGLIO N.  4\r"}, {" 4"}},
        // Not race direction's acknowledgement.
        {{"DIREZ> RICEVUTO FOGLIO N.  1"}, {}},  // no CR yet
        {{"ARR2> RICEVUTO FOGLIO N.  1\r"}, {}},
        {{"DIREZ1> RICEVUTO FOGLIO N.  1\r"}, {}},
        {{"DIREZ-1> RICEVUTO FOGLIO N.  1\r"}, {}},
        {{"PART1> DIREZ> RICEVUTO FOGLIO N.  1\r"}, {}},
        {{"xx DIREZ> RICEVUTO FOGLIO N.  1\r"}, {}},
        {{"> RICEVUTO FOGLIO N.  1\r"}, {}},
        {{"DIREZ> ricevuto foglio n.  1\r"}, {}},
        {{"DIREZ> Ricevuto Foglio N.  1\r"}, {}},
        {{"DIREZ>  RICEVUTO FOGLIO N.  1\r"}, {}},
        {{"DIREZ> RICEVUTO  FOGLIO N.  1\r"}, {}},
        {{"DIREZ> RICEVUTO FOGLIO N.   1\r"}, {}},
        {{"DIREZ> RICEVUTO FOGLIO N. 1\r"}, {}},
        {{"DIREZ> RICEVUTO FOGLIO N.  1 \r"}, {}},
        {{"DIREZ> RICEVUTO FOGLIO N.  1 e 2\r"}, {}},
        {{"DIREZ> RICEVUTO FOGLIO N.  01\r"}, {}},
        {{"DIREZ> RICEVUTO FOGLIO N. \r"}, {}},
        {{"DIREZ> \"RICEVUTO FOGLIO N.  1\"\r"}, {}},
        {{"DIREZ > RICEVUTO FOGLIO N.  1\r"}, {}},
    };
    for (const Case& c : cases) {
        // Holds the unfinished line between calls, so it must outlive the loop over the pieces:
        // the second case becomes a line only with its third piece.
        ReceivedLines lines;
        std::vector<Text> numbers;
        for (const Text& piece : c.pieces) {
            for (const Text& line : assembleReceivedLines(lines, piece)) {
                Text number;
                if (acknowledgementOf(line, "DIREZ", number)) numbers.push_back(number);
            }
        }
        EXPECT_EQ(numbers, c.numbers) << c.pieces.front();
    }
}

TEST(ReceivedLinesTest, LinesAreAssembledAsRaceDirectionAssemblesThem) {
    ReceivedLines lines;
    EXPECT_EQ(assembleReceivedLines(lines, Text("a\tb\0c", 5)), std::vector<Text>{});
    EXPECT_EQ(assembleReceivedLines(lines, "d\r\n\re\xB0\r"),
              (std::vector<Text>{"abcd", "", "e\xB0"}));
    // An overlong line is dropped whole at its CR; the next one counts again.
    EXPECT_EQ(assembleReceivedLines(lines, Text(kReceivedLineLimit + 1, 'x') + "\rok\r"),
              std::vector<Text>{"ok"});
    // A line whose text came with two boundary counts was cut: it is dropped,
    // and what follows the boundary starts a line of its own.
    EXPECT_EQ(assembleReceivedLines(lines, "DIREZ> RICEVUTO FOGLIO N.  2", 0), std::vector<Text>{});
    EXPECT_EQ(assembleReceivedLines(lines, "\r*** TNC LOST\rwhole\r", 1),
              (std::vector<Text>{"", "*** TNC LOST", "whole"}));
    EXPECT_EQ(assembleReceivedLines(lines, "cut", 1), std::vector<Text>{});
    EXPECT_EQ(assembleReceivedLines(lines, "new\r", 2), std::vector<Text>{"new"});
}

TEST(ReceivedLinesTest, NewsAboutTheLink) {
    const std::pair<Text, LinkNews> cases[] = {
        {"(1) CONNECTED to NET", LinkNews::linkBack},
        {"*** TNC RESTORED", LinkNews::linkBack},
        {"*** CONNECTED to NET", LinkNews::linkBack},
        {"(1) LINK FAILURE with NET", LinkNews::connectOver},
        {"(1) BUSY fm NET", LinkNews::connectOver},
        {"(1) DISCONNECTED fm NET", LinkNews::connectOver},
        {"*** TNC LOST", LinkNews::connectOver},
        {"INVALID CALLSIGN", LinkNews::connectOver},
        {"(2) DISCONNECTED fm NET", LinkNews::connectOver},
        {"*** DISCONNECTED", LinkNews::connectOver},
        {"CHANNEL NOT CONNECTED", LinkNews::connectOver},
        {"PART1> (1) CONNECTED to NET", LinkNews::none},
        {"*** DIREZ not connected", LinkNews::none},
        {"*** TNC RESTORED ", LinkNews::none},
    };
    for (const auto& [line, news] : cases) EXPECT_EQ(linkNewsOf(line), news) << line;
    EXPECT_TRUE(
        isConnectCommand("\x1b"
                         "C NET"));
    EXPECT_TRUE(
        isConnectCommand("\x1b"
                         "c PONTE"));
    EXPECT_FALSE(isConnectCommand("C NET"));
    EXPECT_FALSE(
        isConnectCommand("\x1b"
                         "d"));
}

TEST(ResendScheduleTest, PausesDoubleUpToAMinuteAndToTenMinutes) {
    struct Case {
        int16_t attempts;
        int64_t pause, quiet;
    };
    const Case cases[] = {
        {1, 10000, 10000},  {2, 20000, 20000},  {3, 40000, 40000},      {4, 60000, 80000},
        {5, 60000, 160000}, {7, 60000, 600000}, {32767, 60000, 600000}, {0, 10000, 10000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resendPause(c.attempts), c.pause) << c.attempts;
        EXPECT_EQ(quietPause(c.attempts), c.quiet) << c.attempts;
    }
}

// The sheet lines (stage, number) handed to the driver since the last call,
// in order.
std::vector<std::pair<Text, Text>> sheetLinesSent(FakeDriver& driver, size_t& seen) {
    std::vector<std::pair<Text, Text>> lines;
    size_t at;
    while ((at = driver.sent.find("@A[", seen)) != Text::npos) {
        const size_t stageEnd = driver.sent.find('[', at + 3);
        const size_t numberEnd = driver.sent.find('[', stageEnd + 1);
        lines.emplace_back(driver.sent.substr(at + 3, stageEnd - at - 3),
                           driver.sent.substr(stageEnd + 1, numberEnd - stageEnd - 1));
        seen = numberEnd;
    }
    return lines;
}

// Sets up a station at the finish of stage 3 and gives the tests short ways to type a sheet,
// receive text and restart.
class OutboxTest : public StationTest {
  protected:
    // The exact bytes of sheet 1 for stage 3 with one car and its time; the fields left empty
    // still send their brackets. The tests compare resends with it byte for byte.
    const Text firstSheet = "s DIREZ @A[ 3[ 1[101[10.25.3[[[[[[[[\r";

    void start(const Text& config = "STAZIONE ARRIVO\nPROVA 3\nDIREZIONE DIREZ\n") {
        writeConfig(config);
        startStation();
    }
    // TAB, the sheet number kept, car 101 at 10.25.3, the answer S.
    void sendSheet(const Text& comment = "") {
        // After the time, one return closes it and eight step over the four empty pairs of car and
        // time. The next two close the comment and the message, and the last one the answer S.
        typeText("\t\r101\r10.25.3\r\r\r\r\r\r\r\r\r" + comment + "\r\rS\r");
        ASSERT_TRUE(runPasses());
    }
    void receive(const Text& text) {
        driver.receive(text);
        // Received text has an effect once the passes take it, so this also performs what the text
        // sets off, such as a resend.
        ASSERT_TRUE(runPasses());
    }
    // A restart of the program in the same folder.
    void restart() {
        // The globals are emptied before the start, so whatever the station knows afterwards comes
        // from the files in the folder.
        outboxReset();
        settings = StationSettings{};
        sheet = Sheet{};
        resetScreen();
        startStation();
    }
    int64_t due(size_t index) const { return outbox.sheets.at(index).nextDue; }
};

TEST_F(OutboxTest, AcknowledgementClearsOnlyItsSheetAndTheRowGoesBlank) {
    start();
    const Screen before = screen;
    sendSheet("nebbia");
    sendSheet();
    EXPECT_EQ(rowText(10, 1, 29), " IN ATTESA DI CONFERMA 2: 1 2");
    EXPECT_EQ(rowText(10, 54), "F5 RITRASMETTE  F6 ARCHIVIO");
    EXPECT_EQ(colourAt(10, 2), attribute(14, 0));
    ASSERT_EQ(outbox.sheets.size(), 2u);
    EXPECT_EQ(outbox.sheets[0].lines, (std::vector<Text>{"s DIREZ %nebbia\r", firstSheet}));

    // Forged, foreign or mistyped acknowledgements change nothing.
    receive(
        "ARR2> RICEVUTO FOGLIO N.  1\rPART1> DIREZ> RICEVUTO FOGLIO N.  1\r"
        "DIREZ> ricevuto foglio n.  1\rDIREZ> RICEVUTO FOGLIO N.  9\r");
    EXPECT_EQ(outboxWaiting().size(), 2u);
    receive("DIREZ> RICEVUTO FOGLIO N.  1\r");
    EXPECT_EQ(outboxWaiting(), std::vector<size_t>{1});
    EXPECT_EQ(outbox.sheets[0].acknowledged, "12-22-2026 14:05:09");
    EXPECT_EQ(rowText(10, 1, 27), " IN ATTESA DI CONFERMA 1: 2");
    receive("DIREZ> RICEVUTO FOGLIO N.  2\r");
    EXPECT_TRUE(outboxWaiting().empty());
    for (int column = 1; column <= kColumns; ++column) {
        EXPECT_EQ(cellAt(10, column).code, before.cells[9][column - 1].code);
        EXPECT_EQ(colourAt(10, column), before.cells[9][column - 1].colour);
    }
    // The window shows the acknowledgements as received.
    EXPECT_EQ(rowText(23, 1, 28), "DIREZ> RICEVUTO FOGLIO N.  2");
}

TEST_F(OutboxTest, NothingWaitingLeavesTheRowsUntouched) {
    start();
    drawOutboxStatus();
    for (int row : {2, 10}) EXPECT_EQ(rowText(row), Text(80, ' '));
    // -1 means that there is no time to wake for.
    EXPECT_EQ(outboxWakeAt(), -1);
}

TEST_F(OutboxTest, WaitingSheetGoesOutAgainOnScheduleByteForByte) {
    start();
    receive("(1) CONNECTED to NET\r");
    sendSheet();
    sendSheet();
    forgetSent();
    // The oldest waiting sheet after pauses up to a minute, the other after
    // pauses up to 10 minutes.
    const int64_t t0 = outboxWakeAt();
    std::vector<int64_t> first, second;  // when each went out, from t0
    size_t seen = 0;
    for (int64_t t = t0; t < t0 + 700000; t += 1000) {
        while (outboxStep(t)) {
            for (const auto& line : sheetLinesSent(driver, seen)) {
                (line.second == " 1" ? first : second).push_back(t - t0);
            }
        }
    }
    // Each from its own first resend (the two were confirmed moments apart).
    for (std::vector<int64_t>* v : {&first, &second}) {
        ASSERT_FALSE(v->empty());
        const int64_t start = v->front();
        for (int64_t& at : *v) at -= start;
    }
    EXPECT_EQ(first, (std::vector<int64_t>{0, 20000, 60000, 120000, 180000, 240000, 300000, 360000,
                                           420000, 480000, 540000, 600000, 660000}));
    EXPECT_EQ(second, (std::vector<int64_t>{0, 20000, 60000, 140000, 300000, 620000}));
    EXPECT_EQ(driver.sent.substr(0, firstSheet.size()), firstSheet);
    EXPECT_EQ(outbox.sheets[0].attempts, 14);
    // Once the oldest is confirmed, the other is the oldest: a minute at most.
    receive("DIREZ> RICEVUTO FOGLIO N.  1\r");
    EXPECT_LE(outboxWakeAt(), t0 + 621000 + 60000);
    receive("DIREZ> RICEVUTO FOGLIO N.  2\r");
    EXPECT_FALSE(outboxStep(t0 + 3600000));
    EXPECT_EQ(outboxWakeAt(), -1);
}

TEST_F(OutboxTest, ResendsWaitForTheConnectTheOperatorsLineAndKeys) {
    start();
    sendSheet();
    const int64_t t = due(0);
    forgetSent();
    // The link set-up's connect is under way: nothing goes, the wait ends when
    // the connect would have timed out.
    EXPECT_FALSE(outboxStep(t));
    // The sheet was sent 10000 ms before t, so the wake time must lie after that moment.
    EXPECT_GT(outboxWakeAt(), t - 10000);
    EXPECT_EQ(driver.sent, "");
    // The link comes up: every waiting sheet goes at once.
    receive("(1) CONNECTED to NET\r");
    // The sheet goes although its due time t has not been reached: news of the link overrides the
    // schedule.
    EXPECT_EQ(driver.sent, firstSheet);

    // A connect the operator types holds resends back until the TNC answers.
    typeText(
        "\x1b"
        "C PONTE\r");
    ASSERT_TRUE(runPasses());
    forgetSent();
    // Even the operator's request to resend everything must wait for the answer to the connect.
    pushKey(extendedKey(kScanResendAll));
    ASSERT_TRUE(runPasses());
    EXPECT_FALSE(outboxStep(t));
    EXPECT_EQ(driver.sent, "");
    // A failed connect also ends the hold, because the TNC is then free to take text again.
    receive("(1) LINK FAILURE with PONTE\r");
    EXPECT_EQ(driver.sent, firstSheet);

    // Half a line typed for the link: nothing comes between its characters.
    forgetSent();
    typeText("ciao");
    ASSERT_TRUE(runPasses());
    receive("*** TNC RESTORED\r");
    // Neither the news of the link nor an hour gone by may break into the half line.
    EXPECT_FALSE(outboxStep(t + 3600000));
    // While the line is unfinished the clock has nothing to wake for; the operator's next key
    // moves things on.
    EXPECT_EQ(outboxWakeAt(), -1);
    typeText("\r");
    ASSERT_TRUE(runPasses());
    ASSERT_TRUE(stationPass());
    EXPECT_EQ(driver.sent, "ciao\r" + firstSheet);
    // A driver not ready now: the sheet waits for a later pass.
    forgetSent();
    pushKey(extendedKey(kScanResendAll));
    // One refusal. A typed key would wait in the pass until the driver is ready, but a resend is
    // put off, so this pass must end without sending.
    driver.readyAnswers = {false};
    ASSERT_TRUE(stationPass());
    EXPECT_EQ(driver.sent, "");
    EXPECT_TRUE(outboxStep(t));
    EXPECT_EQ(driver.sent, firstSheet);
}

TEST_F(OutboxTest, NumberingGoesOnAfterARestartOfTheSameStageAndRole) {
    start();
    receive("(1) CONNECTED to NET\r");
    sendSheet();
    // Twelve returns step over the ten car and time fields, the comment and the message.
    typeText("\t\b\b41\r" + Text(12, '\r') + "S\r");  // sheet 41 typed over 2
    ASSERT_TRUE(runPasses());
    receive("DIREZ> RICEVUTO FOGLIO N.  41\r");
    restart();
    // The next number follows the highest one sent, 41, and not the count of sheets or the last
    // one waiting. That sheet 41 is already acknowledged makes no difference.
    EXPECT_EQ(sheet.number, 42);
    EXPECT_EQ(rowText(3, 1, 19), " NUMERO FOGLIO 42  ");
    // The waiting sheet is still there and goes out once the link is up.
    EXPECT_EQ(rowText(10, 1, 27), " IN ATTESA DI CONFERMA 1: 1");
    receive("(1) CONNECTED to NET\r");
    EXPECT_EQ(driver.sent, firstSheet);

    struct Case {
        Text config;
        int16_t first;
    };
    // Sheets count for the numbering just when both stage and role match; changing either one
    // starts again at 1.
    const Case cases[] = {
        {"STAZIONE ARRIVO\nPROVA 3\nDIREZIONE DIREZ\n", 42},
        {"STAZIONE PARTENZA\nPROVA 3\nDIREZIONE DIREZ\n", 1},
        {"STAZIONE ARRIVO\nPROVA 4\nDIREZIONE DIREZ\n", 1},
    };
    for (const Case& c : cases) {
        writeConfig(c.config);
        restart();
        EXPECT_EQ(sheet.number, c.first) << c.config;
    }
    // Still under the last case's file, stage 4, where 32767 now becomes the highest number.
    sheet.number = 32767;
    sendSheet();
    restart();
    EXPECT_EQ(sheet.number, -32768) << "the highest number wraps like the counter";
}

TEST_F(OutboxTest, ViewListsTheSheetsAndGivesTheScreenBackAsItWas) {
    start();
    receive("(1) CONNECTED to NET\rtesto nella finestra\r");
    sendSheet();
    sendSheet();
    receive("DIREZ> RICEVUTO FOGLIO N.  1\r");
    // The view closes with the key that opened it or with ESC, for which 0 stands here.
    for (int closeScan : {int(kScanOutboxView), 0}) {
        const Screen before = screen;
        bool checked = false;
        // The view stays inside one pass until it is closed, so its screen can be checked only
        // from the wait in which it asks for a key.
        waiter.actions.push_back([&] {
            EXPECT_EQ(rowText(1, 1, 36), "R.C.C.     ARCHIVIO DEI FOGLI INVIAT");
            const Text sent = " 3     ARRIVO    12-22-2026 14:05:09   1     ";
            // The newest sheet comes first. Sheet 2 still waits and shows NO; sheet 1 shows SI and
            // the time of its acknowledgement.
            EXPECT_EQ(rowText(4), padded("  2      " + sent + "NO"));
            EXPECT_EQ(rowText(5), padded("  1      " + sent + "SI 12-22-2026 14:05:09"));
            EXPECT_EQ(colourAt(4, 2), attribute(14, 0));
            EXPECT_EQ(rowText(6), Text(80, ' '));
            putScreenByte(1, 72, '9');  // the clock ticks meanwhile
            pushKey(closeScan ? extendedKey(closeScan) : Text("\x1b"));
            checked = true;
        });
        pushKey(extendedKey(kScanOutboxView));
        ASSERT_TRUE(stationPass());
        // Without this, a view that never waited would skip the checks above and still pass.
        EXPECT_TRUE(checked);
        // Closing must not bring back the old clock digits over one that ticked in the meantime.
        EXPECT_EQ(cellAt(1, 72).code, '9');
        // Puts the old digit back so that the comparison below can cover every cell.
        putScreenByte(1, 72, before.cells[0][71].code);
        for (int row = 1; row <= kRows; ++row) {
            for (int column = 1; column <= kColumns; ++column) {
                ASSERT_EQ(cellAt(row, column).code, before.cells[row - 1][column - 1].code)
                    << row << "," << column;
                ASSERT_EQ(colourAt(row, column), before.cells[row - 1][column - 1].colour);
            }
        }
        EXPECT_EQ(screen.row, before.row);
        EXPECT_EQ(screen.column, before.column);
        EXPECT_EQ(screen.areaBottom, before.areaBottom);
    }
    EXPECT_EQ(driver.sent.find("\x1b"), Text::npos) << "no key of the view reaches the link";
}

TEST_F(OutboxTest, OutboxThatCannotBeOpenedIsReportedAndSheetsStillGo) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    // Four ways to make the file unusable. The third is a valid database with a foreign table, so
    // being able to open it is not enough for the station to accept it.
    const Case cases[] = {
        {"a folder named outbox.db", [] { std::filesystem::create_directory("outbox.db"); }},
        {"a file that is no database", [] { std::ofstream("outbox.db") << Text(8192, 'x'); }},
        {"another program's database",
         [] {
             sqlite3* other = nullptr;
             sqlite3_open("outbox.db", &other);
             sqlite3_exec(other, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
             sqlite3_close(other);
         }},
        {"a read-only folder",
         [] {
             using std::filesystem::perms;
             std::filesystem::permissions(".", perms::owner_read | perms::owner_exec);
         }},
    };
    for (const Case& c : cases) {
        // The superuser writes anywhere: a read-only folder says nothing then.
        if (std::string(c.what) == "a read-only folder" && geteuid() == 0) continue;
        // Full rights come first, since removing what the case before left behind needs a writable
        // folder.
        std::filesystem::permissions(".", std::filesystem::perms::owner_all);
        std::filesystem::remove_all("outbox.db");
        // Written before the spoiling, because a read-only folder would refuse this file too.
        writeConfig("STAZIONE ARRIVO\nPROVA 3\nDIREZIONE DIREZ\n");
        c.spoil();
        outboxReset();
        settings = StationSettings{};
        sheet = Sheet{};
        resetScreen();
        startStation();
        EXPECT_EQ(rowText(2, 1, Text(kOutboxFault).size()), kOutboxFault) << c.what;
        EXPECT_EQ(colourAt(2, 2), attribute(12, 0));
        receive("(1) CONNECTED to NET\r");
        sendSheet();
        // The empty text is what the form sends on closing; the sheet before it must be unchanged
        // by the fault.
        EXPECT_EQ(driver.sentTexts(), (std::vector<Text>{firstSheet, ""})) << c.what;
        EXPECT_EQ(rowText(2, 1, Text(kOutboxFault).size()), kOutboxFault);
        // Kept for the run all the same: counted, resent, acknowledged.
        EXPECT_EQ(rowText(10, 1, 27), " IN ATTESA DI CONFERMA 1: 1") << c.what;
        forgetSent();
        // The schedule runs from memory, so a resend needs no file.
        EXPECT_TRUE(outboxStep(due(0)));
        EXPECT_EQ(driver.sent, firstSheet);
        receive("DIREZ> RICEVUTO FOGLIO N.  1\r");
        EXPECT_EQ(rowText(10), Text(80, ' ')) << c.what;
        forgetSent();
    }
    // Gives the rights back after the read-only case, so that the folder can be cleaned up.
    std::filesystem::permissions(".", std::filesystem::perms::owner_all);
}

TEST_F(OutboxTest, OutboxThatCannotBeWrittenIsReportedAndSheetsStillGo) {
    start();
    receive("(1) CONNECTED to NET\r");
    EXPECT_EQ(rowText(2), Text(80, ' '));
    // Another program holds the file's write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open("outbox.db", &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once instead of at the first write, so the station's
    // own write finds the file locked.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    sendSheet();
    EXPECT_EQ(driver.sentTexts(), (std::vector<Text>{firstSheet, ""}));
    EXPECT_EQ(rowText(2, 1, Text(kOutboxFault).size()), kOutboxFault);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Once the file takes writes again the next sheet is kept; the notice stays.
    sendSheet();
    restart();
    // Sheet 1 was sent while the file was locked and lived in memory alone, so the restart loses
    // it. Sheet 2 was written after the rollback and is the one read back.
    ASSERT_EQ(outbox.sheets.size(), 1u);
    EXPECT_EQ(outbox.sheets[0].number, 2);
    // The notice belongs to the run that met the fault; a new start that opens the file draws row
    // 2 blank.
    EXPECT_EQ(rowText(2), Text(80, ' '));
}

TEST_F(OutboxTest, CutAcknowledgementConfirmsNothingNorDoesAnEndedConnection) {
    start();
    receive("(1) CONNECTED to NET\r");
    sheet.number = 2;
    sendSheet();
    sheet.number = 23;
    sendSheet();
    // The acknowledgement of 23, cut after its first digit by a lost TNC.
    driver.receive("DIREZ> RICEVUTO FOGLIO N.  2");
    driver.boundary();
    receive("\r*** TNC LOST\r");
    EXPECT_EQ(outboxWaiting().size(), 2u);
    // A whole acknowledgement on the next connection answers nothing sent on
    // the one that ended.
    receive("DIREZ> RICEVUTO FOGLIO N.  23\r");
    EXPECT_EQ(outboxWaiting().size(), 2u);
    // Once the link is back both go out again, and their answers count.
    forgetSent();
    driver.boundary();
    receive("*** TNC RESTORED\r");
    ASSERT_TRUE(stationPass());
    EXPECT_EQ(driver.sent.find("@A[ 3[ 2["), 8u);
    receive("DIREZ> RICEVUTO FOGLIO N.  23\r");
    EXPECT_EQ(outboxWaiting(), std::vector<size_t>{0});
    receive("DIREZ> RICEVUTO FOGLIO N.  2\r");
    EXPECT_TRUE(outboxWaiting().empty());
}

TEST_F(OutboxTest, NumberTwoStagesShareIsConfirmedOnlyByAnAnswerNoOtherSheetCanHave) {
    // Sheet 1 of stage 3 waits; the control moves on to stage 4 and its
    // sheet 1. Race direction never gets the first copy of the stage-3 sheet
    // and answers every other sheet line in the order it gets them.
    start();
    receive("(1) CONNECTED to NET\r");
    sendSheet();
    writeConfig("STAZIONE ARRIVO\nPROVA 4\nDIREZIONE DIREZ\n");
    restart();
    ASSERT_EQ(sheet.number, 1);
    receive("(1) CONNECTED to NET\r");  // stage 3's sheet goes out again: lost
    size_t seen = driver.sent.size();
    sendSheet();                 // stage 4's sheet 1
    std::vector<Text> answered;  // stages race direction has answered
    int64_t now = monotonicMilliseconds();
    for (int round = 0; round < 40 && !outboxWaiting().empty(); ++round) {
        for (const auto& [stage, number] : sheetLinesSent(driver, seen)) {
            answered.push_back(stage);
            driver.receive("DIREZ> RICEVUTO FOGLIO N. " + number + "\r");
        }
        ASSERT_TRUE(runPasses());
        // A sheet is confirmed only once race direction has answered its stage.
        for (size_t i : {size_t{0}, size_t{1}}) {
            const OutboxSheet& o = outbox.sheets[i];
            if (o.acknowledged.empty()) continue;
            EXPECT_NE(std::find(answered.begin(), answered.end(), numberText(o.stage)),
                      answered.end())
                << "stage " << o.stage << " confirmed unanswered";
        }
        now += 60000;
        outboxStep(now);
    }
    EXPECT_TRUE(outboxWaiting().empty());
    // The first answer was stage 4's: it confirmed neither sheet.
    EXPECT_EQ(answered.front(), " 4");
}

TEST_F(OutboxTest, LateAnswerOnTheNextConnectionConfirmsNoOtherStagesSheet) {
    // Sheet 1 of stage 3 never reached race direction; stage 4's sheet 1
    // did, but the link to the node dropped before its answer came back.
    // The node hands that answer over on the next connection, after the
    // reconnect has sent stage 3's sheet again (and race direction has gone
    // in the meantime, so that copy is lost too).
    start();
    receive("(1) CONNECTED to NET\r");
    sendSheet();
    writeConfig("STAZIONE ARRIVO\nPROVA 4\nDIREZIONE DIREZ\n");
    restart();
    receive("(1) CONNECTED to NET\r");
    ASSERT_TRUE(runPasses());
    sendSheet();
    ASSERT_EQ(outbox.sheets.size(), 2u);
    driver.boundary();
    receive("(1) DISCONNECTED fm NET\r");
    forgetSent();
    driver.boundary();
    receive("(1) CONNECTED to NET\r");
    ASSERT_TRUE(runPasses());
    size_t seen = 0;
    ASSERT_EQ(sheetLinesSent(driver, seen), (std::vector<std::pair<Text, Text>>{{" 3", " 1"}}));
    receive("DIREZ> RICEVUTO FOGLIO N.  1\r");
    EXPECT_EQ(outbox.sheets[0].acknowledged, "") << "stage 3's sheet confirmed by stage 4's answer";
    EXPECT_EQ(outboxWaiting().size(), 2u);
    // Race direction back: every sheet line answered from now on; both are
    // confirmed in the end.
    int64_t now = monotonicMilliseconds();
    for (int round = 0; round < 40 && !outboxWaiting().empty(); ++round) {
        for (const auto& line : sheetLinesSent(driver, seen)) {
            driver.receive("DIREZ> RICEVUTO FOGLIO N. " + line.second + "\r");
        }
        ASSERT_TRUE(runPasses());
        now += 60000;
        outboxStep(now);
    }
    EXPECT_TRUE(outboxWaiting().empty());
}

TEST_F(OutboxTest, LateAnswerOfAnotherNumberFirstLeavesTheSharedNumberUndecided) {
    // Stage 2's sheet 2 waits, and so does stage 3's sheet 1; at stage 4 the
    // link comes up, both go out again, then stage 4's sheet 1. Race
    // direction gets stage 2's sheet 2 and stage 4's sheet 1 only; the link
    // drops before either answer comes back, and both come on the next
    // connection, after the waiting sheets have gone out again (lost: race
    // direction has gone meanwhile).
    const auto flush = [] {
        while (outboxStep(monotonicMilliseconds())) {
        }
    };
    start("STAZIONE ARRIVO\nPROVA 2\nDIREZIONE DIREZ\n");
    receive("(1) CONNECTED to NET\r");
    sendSheet();
    sendSheet();
    receive("DIREZ> RICEVUTO FOGLIO N.  1\r");
    for (const char* stage : {"3", "4"}) {
        writeConfig(Text("STAZIONE ARRIVO\nPROVA ") + stage + "\nDIREZIONE DIREZ\n");
        restart();
        receive("(1) CONNECTED to NET\r");
        flush();
        sendSheet();
    }
    ASSERT_EQ(outboxWaiting(), (std::vector<size_t>{1, 2, 3}));
    driver.boundary();
    receive("(1) DISCONNECTED fm NET\r");
    forgetSent();
    driver.boundary();
    receive("(1) CONNECTED to NET\r");
    flush();
    size_t seen = 0;
    ASSERT_EQ(sheetLinesSent(driver, seen),
              (std::vector<std::pair<Text, Text>>{{" 2", " 2"}, {" 3", " 1"}}));
    receive("DIREZ> RICEVUTO FOGLIO N.  2\rDIREZ> RICEVUTO FOGLIO N.  1\r");
    EXPECT_EQ(outbox.sheets[2].acknowledged, "") << "stage 3's sheet confirmed by stage 4's answer";
    int64_t now = monotonicMilliseconds();
    for (int round = 0; round < 40 && !outboxWaiting().empty(); ++round) {
        for (const auto& line : sheetLinesSent(driver, seen)) {
            driver.receive("DIREZ> RICEVUTO FOGLIO N. " + line.second + "\r");
        }
        ASSERT_TRUE(runPasses());
        now += 60000;
        outboxStep(now);
    }
    EXPECT_TRUE(outboxWaiting().empty());
}

TEST_F(OutboxTest, EveryWaitingSheetReachesRaceDirectionWithinAMinuteOfItsReturn) {
    start();
    receive("(1) CONNECTED to NET\r");
    for (int k = 0; k < 8; ++k) sendSheet();
    // Race direction is away for 5 minutes: nothing is answered; the node
    // says so for each line.
    const int64_t t0 = monotonicMilliseconds();
    const int64_t back = t0 + 300000;
    size_t seen = driver.sent.size();
    int sentWhileAway = 8;
    for (int64_t t = t0; t < back; t += 1000) {
        while (outboxStep(t)) ++sentWhileAway;
    }
    sheetLinesSent(driver, seen);
    // It is back: each sheet line from now on is answered at once.
    std::vector<int64_t> confirmedAt(8, -1);
    for (int64_t t = back; t < back + 120000; t += 1000) {
        while (outboxStep(t)) {
            for (const auto& line : sheetLinesSent(driver, seen)) {
                driver.receive("DIREZ> RICEVUTO FOGLIO N. " + line.second + "\r");
            }
            ASSERT_TRUE(runPasses());
        }
        for (size_t i = 0; i < 8; ++i) {
            if (confirmedAt[i] < 0 && !outbox.sheets[i].acknowledged.empty()) confirmedAt[i] = t;
        }
    }
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_GE(confirmedAt[i], back) << i;
        EXPECT_LE(confirmedAt[i], back + 60000) << i;
    }
    // Over the 5 minutes the oldest sheet went out 7 times (at once, then
    // after 10 s, 20 s, 40 s and every minute), each other one 5 times (at
    // once, then after 10 s, 20 s, 40 s and 80 s).
    EXPECT_EQ(sentWhileAway, 7 + 7 * 5);
}

TEST_F(OutboxTest, AnyTextFromRaceDirectionSendsTheWaitingSheetsAtOnce) {
    start();
    receive("(1) CONNECTED to NET\r");
    sendSheet();
    sendSheet();
    forgetSent();
    // Another station's words, and the node's, change nothing.
    receive("PART1> ciao\r*** DIREZ not connected\r");
    EXPECT_EQ(driver.sent, "");
    // Race direction's do.
    receive("DIREZ> eccomi\r");
    EXPECT_TRUE(outboxStep(monotonicMilliseconds()));  // one sheet a pass
    size_t seen = 0;
    EXPECT_EQ(sheetLinesSent(driver, seen).size(), 2u);
    receive("DIREZ> RICEVUTO FOGLIO N.  1\rDIREZ> RICEVUTO FOGLIO N.  2\r");
    EXPECT_TRUE(outboxWaiting().empty());
    receive("DIREZ> RICEVUTO FOGLIO N.  1\r");  // the answer to the first copy
    forgetSent();
    EXPECT_FALSE(outboxStep(monotonicMilliseconds())) << "nothing waits any more";
}

TEST_F(OutboxTest, SheetSentBeforeAnAnsweredOneGoesAgainAtOnceTheOneAfterItDoesNot) {
    start();
    receive("(1) CONNECTED to NET\r");
    sendSheet();
    sendSheet();
    sendSheet();
    forgetSent();
    // Race direction answers sheet 2: sheet 1, sent before it, was lost;
    // sheet 3 may still be on its way.
    receive("DIREZ> RICEVUTO FOGLIO N.  2\r");
    EXPECT_EQ(driver.sent, firstSheet);
    EXPECT_FALSE(outboxStep(monotonicMilliseconds()));
    receive("DIREZ> RICEVUTO FOGLIO N.  3\rDIREZ> RICEVUTO FOGLIO N.  1\r");
    EXPECT_TRUE(outboxWaiting().empty());
}

TEST_F(OutboxTest, RowTenSaysWhenALineInProgressHoldsTheResends) {
    start();
    receive("(1) CONNECTED to NET\r");
    sendSheet();
    forgetSent();
    EXPECT_EQ(rowText(10, 54), "F5 RITRASMETTE  F6 ARCHIVIO");
    typeText("ci");
    ASSERT_TRUE(runPasses());
    EXPECT_EQ(rowText(10, 54), kResendsHeld);
    EXPECT_EQ(colourAt(10, 54), attribute(14, 0));
    pushKey(extendedKey(kScanResendAll));
    ASSERT_TRUE(runPasses());
    EXPECT_EQ(driver.sent, "ci");
    // Erased back to nothing: it holds nothing, and F5 goes through.
    typeText("\b\b");
    ASSERT_TRUE(runPasses());
    EXPECT_EQ(rowText(10, 54), "F5 RITRASMETTE  F6 ARCHIVIO");
    pushKey(extendedKey(kScanResendAll));
    ASSERT_TRUE(runPasses());
    EXPECT_EQ(driver.sent, "ci\b\b" + firstSheet);
    // More Backspace than typed keeps it at nothing.
    typeText("\bx\b\b");
    ASSERT_TRUE(runPasses());
    EXPECT_EQ(rowText(10, 54), "F5 RITRASMETTE  F6 ARCHIVIO");
}

TEST_F(OutboxTest, OfferedNumbersNeverRepeatOneStillWaitingAcrossTheWrap) {
    start();
    receive("(1) CONNECTED to NET\r");
    sheet.number = 32767;
    sendSheet();
    EXPECT_EQ(sheet.number, -32768);
    sendSheet();
    EXPECT_EQ(rowText(10, 1, 38), " IN ATTESA DI CONFERMA 2: 32767 -32768");
    restart();
    EXPECT_EQ(sheet.number, -32767) << "after the last taken, not the highest";
    // A number still waiting is passed over, also after typing one back.
    sheet.number = 32766;
    sendSheet();
    EXPECT_EQ(sheet.number, -32767);
    struct Case {
        std::vector<int16_t> waiting;  // numbers of waiting sheets, in order taken
        int16_t offered;
    };
    const Case cases[] = {
        {{5, 3, 4}, 6},
        {{5, 6, 4}, 7},
        {{-1, 1, 0}, 2},
        {{32767, -32768, 32766}, -32767},
    };
    for (const Case& c : cases) {
        outbox.sheets.clear();
        for (int16_t n : c.waiting) outbox.sheets.push_back(OutboxSheet{0, n, 3, 2});
        // The last taken decides, and every number still waiting is passed over.
        std::rotate(outbox.sheets.begin(), outbox.sheets.begin() + 2, outbox.sheets.end());
        EXPECT_EQ(outboxNextNumber(3, 2), c.offered) << c.waiting.front();
    }
}

TEST_F(OutboxTest, EmptyOrDamagedOutboxIsReportedAndNumberingGoesOn) {
    start();
    receive("(1) CONNECTED to NET\r");
    for (int k = 0; k < 5; ++k) sendSheet();
    outboxReset();
    // The lines' table spoilt: its pages written over.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open("outbox.db", &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT rootpage, (SELECT page_size FROM pragma_page_size)"
                           " FROM sqlite_schema WHERE name = 'line'",
                           -1, &q, nullptr);
        ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
        const int64_t page = sqlite3_column_int64(q, 0), pageSize = sqlite3_column_int64(q, 1);
        sqlite3_finalize(q);
        sqlite3_close(db);
        std::fstream f("outbox.db", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp((page - 1) * pageSize);
        f << Text(static_cast<size_t>(pageSize), 'x');
    }
    const auto size = std::filesystem::file_size("outbox.db");
    restart();
    EXPECT_EQ(rowText(2, 1, Text(kOutboxFault).size()), kOutboxFault);
    EXPECT_EQ(sheet.number, 6) << "numbering goes on from what the file still gives";
    EXPECT_EQ(rowText(10, 1, 35), " IN ATTESA DI CONFERMA 5: 1 2 3 4 5");
    // The file is left as it was found; the sheets without lines send nothing.
    EXPECT_EQ(std::filesystem::file_size("outbox.db"), size);
    receive("(1) CONNECTED to NET\r");
    EXPECT_EQ(driver.sent, "");
    EXPECT_EQ(outboxWakeAt(), -1);

    // A file of no bytes is no new outbox either.
    outboxReset();
    for (const char* f : {"outbox.db", "outbox.db-wal", "outbox.db-shm"}) std::remove(f);
    std::ofstream("outbox.db").close();
    restart();
    EXPECT_EQ(rowText(2, 1, Text(kOutboxFault).size()), kOutboxFault);
    EXPECT_EQ(std::filesystem::file_size("outbox.db"), 0u);
}

}  // namespace
