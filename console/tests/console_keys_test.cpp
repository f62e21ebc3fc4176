// Windows console key events read as DOS keys: the same keys as a terminal's.
#include "console/console_keys.h"

#include <gtest/gtest.h>

#include "console/keyboard.h"

namespace {

// Windows virtual-key numbers. Letter keys need no constant, because their number is the capital's
// ASCII code, as in typed('A', ...).
constexpr uint16_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkEscape = 0x1B,
                   kVkLeft = 0x25, kVkRight = 0x27, kVkDelete = 0x2E, kVkHome = 0x24, kVkF1 = 0x70,
                   kVkF10 = 0x79, kVkShift = 0x10, kVkMenu = 0x12;

std::vector<Text> keysOf(ConsoleKeyEvent e) {
    std::vector<Text> keys;
    consoleKeys(e, keys);
    return keys;
}

// Leaves `down` and `repeat` at the struct's defaults, which the table below relies on to mean one
// key press; tests of releases and repeats set them afterwards.
ConsoleKeyEvent typed(uint16_t vk, char16_t c, uint32_t state = 0) {
    ConsoleKeyEvent e;
    e.virtualKey = vk;
    e.character = c;
    e.controlState = state;
    return e;
}

// Each event must give exactly one key. Plain keys expect a single code page 437 byte, the others
// an extended key: Alt with X gives 45 with or without Shift, and Left changes from 75 to 115
// under Ctrl. Esc and Enter must also work from the virtual key alone, when the character is 0.
TEST(ConsoleKeys, EachKeyGivesItsDosForm) {
    struct Case {
        const char* what;
        ConsoleKeyEvent event;
        Text key;
    };
    const Case cases[] = {
        {"letter", typed('A', u'a'), "a"},
        {"shifted letter", typed('A', u'A', kConsoleShift), "A"},
        {"Enter", typed(kVkReturn, 13), "\r"},
        {"Tab", typed(kVkTab, 9), "\t"},
        {"Backspace", typed(kVkBack, 8), "\b"},
        {"Esc alone", typed(kVkEscape, 27), "\x1b"},
        {"Esc without its character", typed(kVkEscape, 0), "\x1b"},
        {"Enter without its character", typed(kVkReturn, 0), "\r"},
        {"Ctrl-A", typed('A', 1, kConsoleLeftCtrl), "\x01"},
        {"Ctrl-Z", typed('Z', 26, kConsoleRightCtrl), "\x1a"},
        {"ALT-X", typed('X', u'x', kConsoleLeftAlt), extendedKey(45)},
        {"ALT-X with Shift", typed('X', u'X', kConsoleLeftAlt | kConsoleShift), extendedKey(45)},
        {"right Alt and x", typed('X', u'x', kConsoleRightAlt), extendedKey(45)},
        {"Left", typed(kVkLeft, 0), extendedKey(75)},
        {"Right", typed(kVkRight, 0), extendedKey(77)},
        {"Delete", typed(kVkDelete, 0), extendedKey(83)},
        {"Home", typed(kVkHome, 0), extendedKey(71)},
        {"F1", typed(kVkF1, 0), extendedKey(59)},
        {"F10", typed(kVkF10, 0), extendedKey(68)},
        {"Ctrl-Left", typed(kVkLeft, 0, kConsoleLeftCtrl), extendedKey(115)},
        {"a with grave accent", typed(0xDE, u'\u00e0'), "\x85"},
        // AltGr is right Alt with left Ctrl: the character it types, not an Alt key.
        {"AltGr character", typed('Q', u'@', kConsoleRightAlt | kConsoleLeftCtrl), "@"},
    };
    for (const Case& c : cases) {
        std::vector<Text> keys = keysOf(c.event);
        // ASSERT rather than EXPECT, since keys[0] below must not be read from an empty vector. A
        // failure here ends the test, so later cases do not run.
        ASSERT_EQ(keys.size(), 1u) << c.what;
        EXPECT_EQ(keys[0], c.key) << c.what;
    }
}

TEST(ConsoleKeys, ReleasesModifiersAndForeignCharactersGiveNothing) {
    ConsoleKeyEvent release = typed('A', u'a');
    release.down = false;
    // The same event while down gives "a" in the table above, so `down` alone makes the
    // difference.
    EXPECT_TRUE(keysOf(release).empty());
    EXPECT_TRUE(keysOf(typed(kVkShift, 0, kConsoleShift)).empty());
    EXPECT_TRUE(keysOf(typed('A', u'\u0416')).empty());  // a Cyrillic letter: not in the page
    EXPECT_TRUE(keysOf(typed('A', 0xD83D)).empty());     // half of a surrogate pair
}

TEST(ConsoleKeys, RepeatsAndAltNumpadCharacters) {
    ConsoleKeyEvent held = typed(kVkEscape, 27);
    // One event can stand for several presses: repeat 3 must give three separate entries, not one
    // text of three bytes.
    held.repeat = 3;
    // Repeated Esc stays three Esc keys, never an Alt sequence.
    EXPECT_EQ(keysOf(held), (std::vector<Text>{"\x1b", "\x1b", "\x1b"}));
    ConsoleKeyEvent left = typed(kVkLeft, 0);
    left.repeat = 2;
    EXPECT_EQ(keysOf(left), (std::vector<Text>{extendedKey(75), extendedKey(75)}));
    // Alt and 1-3-3 on the keypad: the character comes with Alt's release.
    ConsoleKeyEvent altUp = typed(kVkMenu, u'\u00e0');
    // The exception to releases giving nothing: this one carries a character with the Alt key, and
    // U+00E0 must arrive as its page code, 0x85 (133).
    altUp.down = false;
    EXPECT_EQ(keysOf(altUp), (std::vector<Text>{"\x85"}));
}

}  // namespace
