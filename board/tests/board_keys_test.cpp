// The keys that end the board and its help, driven through the loop as the
// operator drives it.
#include <gtest/gtest.h>

#include <ctime>

#include "board/board_console.h"
#include "board/tests/board_fixture.h"
#include "console/colours.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "tests/support/console_fixture.h"

namespace {

class BoardKeysTest : public ConsoleTest {
  protected:
    JournalFixture j;
    BoardScreen s;

    void SetUp() override {
        ConsoleTest::SetUp();
        s.path = j.path;
        s.limitMinutes = 30;
        j.start(" 3", " 1", {"101"}, static_cast<int64_t>(std::time(nullptr)) - 60);
    }
};

TEST_F(BoardKeysTest, QEscAndCtrlCEndTheBoardLikeAltX) {
    for (const Text& key : {Text("q"), Text("Q"), Text("\x1b"), Text("\x03"), extendedKey(45)}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(key.back())));
        waiter.actions.push_back([&] { pushKey(key); });
        boardScreenLoop(s);  // an OutOfScript here means the key did not end it
        EXPECT_TRUE(waiter.actions.empty());
    }
}

TEST_F(BoardKeysTest, F1ShowsTheKeysUntilTheNextKey) {
    waiter.actions.push_back([&] {
        EXPECT_NE(rowText(25).find("F1 AIUTO"), Text::npos) << rowText(25);
        EXPECT_EQ(rowText(4, 1, 5), " 101 ");
        pushKey(extendedKey(59));
    });
    waiter.actions.push_back([&] {
        EXPECT_EQ(rowText(5, 13, 24), "  TASTI DEL TABELLONE   ");
        EXPECT_EQ(colourAt(5, 13), attribute(kYellow, kBlue));
        EXPECT_EQ(colourAt(6, 68), attribute(kWhite, kBlue));
        EXPECT_NE(colourAt(6, 69), attribute(kWhite, kBlue)) << "the board beside it";
        EXPECT_NE(colourAt(20, 13), attribute(kWhite, kBlue)) << "and below it";
        Text keys;
        for (int row = 5; row <= 19; ++row) keys += rowText(row, 13, 56) + "\n";
        for (const char* said : {"PROVA PRECEDENTE / SUCCESSIVA", "TAB", "+ -", "F1",
                                 "Q  ESC  ALT-X  FINE", "UN TASTO QUALSIASI CHIUDE"}) {
            EXPECT_NE(keys.find(said), Text::npos) << said << " in\n" << keys;
        }
        EXPECT_EQ(rowText(4, 1, 5), " 101 ") << "the board still shows where the help is not";
        pushKey("q");  // closes the help: it does not end the board
    });
    waiter.actions.push_back([&] {
        EXPECT_EQ(rowText(5, 13, 24).find("TASTI"), Text::npos) << "the help closed";
        EXPECT_EQ(rowText(4, 1, 5), " 101 ");
        pushKey(extendedKey(59));
    });
    waiter.actions.push_back([] {});  // a wake without a key: the board is drawn again
    waiter.actions.push_back([&] {
        EXPECT_NE(rowText(5, 13, 24).find("TASTI"), Text::npos) << "drawn again over the board";
        pushKey("\x1b");  // closes the help
        pushKey("\x1b");  // ends
    });
    boardScreenLoop(s);
    EXPECT_TRUE(waiter.actions.empty());
}

}  // namespace
