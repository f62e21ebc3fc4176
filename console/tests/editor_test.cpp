#include "console/editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "tests/support/console_fixture.h"

using EditorTest = ConsoleTest;

namespace {

const Text kLeft = extendedKey(75), kRight = extendedKey(77), kDel = extendedKey(83);
const Text kUp = extendedKey(72), kF1 = extendedKey(59), kAltX = extendedKey(45);
const Text kEscKey(1, 27), kBs(1, 8), kTabKey(1, 9), kEnterKey(1, 13), kDel127(1, 127);

constexpr int kRow = 5, kLabelColumn = 10;
constexpr int kOrigin = kLabelColumn + 3;  // after the label "AB:"

// Runs editField on row 5 with the label "AB:" and the keys; without a final
// Enter the edit is left running when the keys run out. Returns true when
// the edit finished.
bool edit(Text& text, int16_t fieldLength, const std::vector<Text>& keys) {
    for (const Text& k : keys) pushKey(k);
    moveCursor(kRow, kLabelColumn);
    try {
        editField("AB:", text, fieldLength);
        return true;
    } catch (const OutOfScript&) {
        return false;
    }
}

// The column of the highlighted cursor cell on row 5, or 0 when none. Keys
// that move the cursor on past the end of the text leave the cells they pass
// highlighted (the redraw paints only the text and one blank), so the cursor
// is the rightmost one.
int highlightColumn() {
    int found = 0;
    for (int c = kOrigin; c <= kColumns; ++c) {
        if (colourAt(kRow, c) == attribute(0, 15)) found = c;
    }
    return found;
}

}  // namespace

TEST_F(EditorTest, KeyTable) {
    struct Case {
        const char* name;
        Text start;
        int16_t fieldLength;
        std::vector<Text> keys;
        Text want;
        int cursorIndex;  // P after the keys
    };
    const std::vector<Case> cases = {
        {"field of 4 takes three", "", 4, {"a", "b", "c", "d"}, "abc", 4},
        {"full field takes nothing at its end", "abc", 4, {"x"}, "abc", 4},
        {"after left it inserts and grows", "abc", 4, {kLeft, "x"}, "abxc", 4},
        {"insert in the middle", "ac", 10, {kLeft, "b"}, "abc", 3},
        {"left stops at the first character", "ab", 10, {kLeft, kLeft, kLeft, kLeft}, "ab", 1},
        {"code 31 is left", "ab", 10, {Text(1, 31)}, "ab", 2},
        {"right at the end does nothing", "ab", 10, {kRight}, "ab", 3},
        {"right and code 30", "abc", 10, {kLeft, kLeft, kRight, Text(1, 30)}, "abc", 4},
        {"backspace on the first character", "ab", 10, {kLeft, kLeft, kBs}, "ab", 1},
        {"backspace", "abc", 10, {kLeft, kBs}, "ac", 2},
        {"backspace at the end", "abc", 10, {kBs, kBs}, "a", 2},
        {"delete past the end", "ab", 10, {kDel}, "ab", 3},
        {"delete at the cursor", "abc", 10, {kLeft, kLeft, kDel}, "ac", 2},
        {"127 deletes at the cursor", "abc", 10, {kLeft, kDel127}, "ab", 3},
        {"127 beyond the field is ignored", "abcdef", 4, {kDel127}, "abcdef", 7},
        {"row 8 keys move right past the end", "ab", 10, {kUp, kF1, kEscKey, kAltX}, "ab", 7},
        {"row 8 stops at the last cell of the field", "ab", 5, {kUp, kUp, kUp, kUp}, "ab", 5},
        {"row 8 ignored at a full field", "abc", 4, {kUp}, "abc", 4},
        {"insert past the end pads with blanks", "ab", 10, {kUp, kUp, "x"}, "ab  x", 6},
        {"left beyond the field keeps its move", "abcdef", 4, {kLeft, kLeft}, "abcdef", 4},
        {"control code not listed is row 8", "", 10, {Text(1, 2)}, "", 2},
    };
    for (const Case& c : cases) {
        resetScreen();
        clearKeys();
        Text text = c.start;
        EXPECT_FALSE(edit(text, c.fieldLength, c.keys)) << c.name;
        EXPECT_EQ(text, c.want) << c.name;
        EXPECT_EQ(highlightColumn(), kOrigin + c.cursorIndex - 1) << c.name;
        EXPECT_EQ(rowText(kRow, kOrigin, static_cast<int>(text.size())), text) << c.name;
    }
}

TEST_F(EditorTest, EnterFinishesWithTheFieldShownPlain) {
    setPrintArea(1, 5);
    Text text = "ab";
    ASSERT_TRUE(edit(text, 10, {kLeft, "x", kEnterKey}));
    EXPECT_EQ(text, "axb");
    EXPECT_EQ(highlightColumn(), 0);
    EXPECT_EQ(rowText(4, kLabelColumn, 7), "AB:axb ");  // the last row scrolled up
    EXPECT_EQ(colourAt(4, kLabelColumn), attribute(15, 0));
    EXPECT_EQ(colourAt(4, kOrigin), attribute(14, 0));
    EXPECT_EQ(colourAt(4, kOrigin + 3), attribute(14, 0));
    EXPECT_EQ(cursorRow(), 5);
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(screen.foreground, 14);
    EXPECT_EQ(leftWithTab, 0);
}

TEST_F(EditorTest, TabInEachVariant) {
    Text text = "ab";
    ASSERT_TRUE(edit(text, 10, {"c", kTabKey}));
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(leftWithTab, 1);
    EXPECT_EQ(cursorRow(), kRow + 1);

    resetScreen();
    leftWithTab = 0;
    selectEditorVariant(EditorVariant::server);
    text = "ab";
    EXPECT_FALSE(edit(text, 10, {kTabKey}));  // a key like row 8: the edit goes on
    EXPECT_EQ(highlightColumn(), kOrigin + 3);
    EXPECT_EQ(leftWithTab, 0);
    EXPECT_EQ(colourAt(kRow, kOrigin), attribute(3, 0));  // server field text is cyan
    ASSERT_TRUE(edit(text, 10, {"x", kEnterKey}));
}

TEST_F(EditorTest, ClockRunsWhileWaitingForAKey) {
    static int ticks = 0;
    ticks = 0;
    waiter.actions.push_back([] { ++ticks; });
    waiter.actions.push_back([] { pushKey(Text(1, 13)); });
    Text text = "z";
    ASSERT_TRUE(edit(text, 5, {}));
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(text, "z");
}
