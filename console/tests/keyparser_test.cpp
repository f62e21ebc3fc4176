/*
 * Feeds terminal byte strings to the key parser and compares the keys that come out with DOS key
 * codes: one byte for a character, or an extended key made from a scan code. A table covers
 * complete inputs, each given to a fresh parser and then flushed, so the flush settles whatever is
 * unfinished. The other tests split sequences across feeds, send very long ones, and combine a few
 * critical bytes to check the shape of the keys.
 */
#include "console/keyparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keyboard.h"

namespace {

// The cast keeps the low eight bits, so ch(133) is the single byte 0x85 whether char is signed or
// not.
Text ch(int code) {
    return Text(1, static_cast<char>(code));
}
Text ext(int scan) {
    return extendedKey(scan);
}

// The flush stands for the wait running out: it turns a lone ESC into key 27 and discards the
// unfinished "\x1b[1;5". The pending check makes each case also prove that the flush leaves
// nothing behind.
std::vector<Text> parseAll(std::string_view bytes) {
    KeyParser p;
    std::vector<Text> keys;
    feedKeyBytes(p, bytes, keys);
    flushKeyBytes(p, keys);
    EXPECT_FALSE(keyBytesPending(p));
    return keys;
}

// bytes is a std::string so that a NUL can be part of the input, as the ctrl-@ case needs. An
// empty keys list means that the input must give no key.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<Text> keys;
};

}  // namespace

TEST(KeyParser, MapsTerminalBytesToDosKeys) {
    // Literals are split where a hex digit follows a hex escape, since "\x1ba" would be read as
    // one escape. The second CSI parameter is the modifier, one more than the sum of shift 1, alt
    // 2 and ctrl 4: "1;5D" is ctrl-left, "1;3A" alt-up.
    const std::vector<Case> cases = {
        {"printable", "aZ~ ", {ch('a'), ch('Z'), ch('~'), ch(' ')}},
        {"enter tab", "\r\t", {ch(13), ch(9)}},
        {"backspace both forms", "\x08\x7f", {ch(8), ch(8)}},
        {"ctrl letters", "\x01\x03\x1a", {ch(1), ch(3), ch(26)}},
        {"ctrl-@", std::string(1, '\0'), {ext(3)}},
        {"lone esc", "\x1b", {ch(27)}},
        {"two escs", "\x1b\x1b", {ch(27), ch(27)}},
        {"alt-x", "\x1bx", {ext(45)}},
        {"alt-X", "\x1bX", {ext(45)}},
        {"alt letters",
         "\x1b"
         "a\x1bq\x1bm",
         {ext(30), ext(16), ext(50)}},
        {"alt digits",
         "\x1b"
         "1\x1b"
         "0",
         {ext(120), ext(129)}},
        {"alt backspace, enter", "\x1b\x7f\x1b\r", {ext(14), ext(28)}},
        {"alt control is dropped", "\x1b\x02z", {ch('z')}},
        {"xterm cursor", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
        {"xterm home end", "\x1b[H\x1b[F", {ext(71), ext(79)}},
        {"ss3 cursor", "\x1bOA\x1bOD\x1bOH\x1bOF", {ext(72), ext(75), ext(71), ext(79)}},
        {"vt editing keys",
         "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
         {ext(71), ext(82), ext(83), ext(79), ext(73), ext(81)}},
        {"rxvt home end", "\x1b[7~\x1b[8~", {ext(71), ext(79)}},
        {"f1-f4 ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(59), ext(60), ext(61), ext(62)}},
        {"f1-f5 vt", "\x1b[11~\x1b[15~", {ext(59), ext(63)}},
        {"f6-f10",
         "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         {ext(64), ext(65), ext(66), ext(67), ext(68)}},
        {"f11 f12", "\x1b[23~\x1b[24~", {ext(133), ext(134)}},
        {"linux console f1-f5", "\x1b[[A\x1b[[E", {ext(59), ext(63)}},
        {"shift arrow is the arrow", "\x1b[1;2D", {ext(75)}},
        {"ctrl arrows", "\x1b[1;5D\x1b[1;5C", {ext(115), ext(116)}},
        {"alt arrow", "\x1b[1;3A", {ext(152)}},
        {"ctrl delete", "\x1b[3;5~", {ext(147)}},
        {"modified f-keys", "\x1b[1;2P\x1b[15;5~\x1b[21;3~", {ext(84), ext(98), ext(113)}},
        {"ss3 modifier", "\x1bO5P", {ext(94)}},
        {"shift tab", "\x1b[Z", {ext(15)}},
        {"csi u alt-x", "\x1b[120;3u", {ext(45)}},
        {"modifyOtherKeys ctrl-a", "\x1b[27;5;97~", {ch(1)}},
        {"keypad application", "\x1bOM\x1bOp\x1bOy\x1bOk", {ch(13), ch('0'), ch('9'), ch('+')}},
        {"utf-8 in the page", "\xc3\xa0\xc3\xa8\xc2\xb0", {ch(133), ch(138), ch(248)}},
        {"utf-8 outside the page", "\xe2\x82\xac\xf0\x9f\x98\x80x", {ch('x')}},
        {"control glyph typed is dropped", "\xe2\x98\xba\xe2\x8c\x82", {}},
        {"invalid utf-8", "\xff\xc3\x28\x80y", {ch('('), ch('y')}},
        {"overlong utf-8",
         "\xe0\x80\xa0"
         "b",
         {ch('b')}},
        {"unknown csi dropped", "\x1b[99~\x1b[?1;2c\x1b[<0;1;2M\x1b[Ia", {ch('a')}},
        {"paste markers dropped", "\x1b[200~hi\x1b[201~", {ch('h'), ch('i')}},
        {"csi broken by a control", "\x1b[1\x01", {ch(1)}},
        {"cut-off csi dropped", "\x1b[1;5", {}},
        {"esc [ alone is alt-[", "\x1b[", {ext(26)}},
        {"esc O alone is alt-o", "\x1bO", {ext(24)}},
        {"esc ] is alt-]", "\x1b]", {ext(27)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseAll(c.bytes), c.keys) << c.name;
    }
}

// A beginning that can still grow must give no key and report itself pending, or ESC would be
// delivered as key 27 before an x could make it alt-x.
TEST(KeyParser, WaitsForTheRestOfASequence) {
    const std::vector<std::string> splits = {"\x1b",  "\x1b[", "\x1b[1;",
                                             "\x1bO", "\xc3",  "\xe2\x82"};
    for (const std::string& head : splits) {
        KeyParser p;
        std::vector<Text> keys;
        feedKeyBytes(p, head, keys);
        EXPECT_TRUE(keys.empty()) << head.size();
        EXPECT_TRUE(keyBytesPending(p)) << head.size();
    }
    // One parser carries its state over five feeds without a flush. The fourth feed both completes
    // ctrl-right with "5C" and starts a character with 0xC3, which the last feed finishes as code
    // 133.
    KeyParser p;
    std::vector<Text> keys;
    feedKeyBytes(p, "\x1b", keys);
    feedKeyBytes(p, "x", keys);
    feedKeyBytes(p, "\x1b[1;", keys);
    feedKeyBytes(p, "5C\xc3", keys);
    feedKeyBytes(p, "\xa0", keys);
    EXPECT_EQ(keys, (std::vector<Text>{ext(45), ext(116), ch(133)}));
    EXPECT_FALSE(keyBytesPending(p));
}

TEST(KeyParser, RunawaySequenceIsDroppedToItsEnd) {
    std::string bytes = "\x1b[" + std::string(200, '1') + "~z";
    EXPECT_EQ(parseAll(bytes), std::vector<Text>{ch('z')});
    KeyParser p;
    std::vector<Text> keys;
    // This time no final byte arrives, so the flush must also end the skipping; otherwise the 7
    // would be swallowed as one more parameter.
    feedKeyBytes(p, "\x1b[" + std::string(100, ';'), keys);
    EXPECT_TRUE(keys.empty());
    flushKeyBytes(p, keys);
    feedKeyBytes(p, "7", keys);  // after the wait, digits are keys again
    EXPECT_EQ(keys, std::vector<Text>{ch('7')});
}

TEST(KeyParser, NoByteOfASequenceBecomesAnEscapeKeyOrControl) {
    // Every byte string of up to three bytes from a small alphabet: a key is
    // either one character or NUL plus a scan code, never longer.
    const std::string alphabet = "\x1b[O1;~A\x7f\xc3\xa0x";
    // Eleven bytes in three places give 1331 strings, and parseAll also checks for each that
    // nothing stays pending.
    for (char a : alphabet) {
        for (char b : alphabet) {
            for (char c : alphabet) {
                for (const Text& k : parseAll(std::string{a, b, c})) {
                    ASSERT_TRUE(k.size() == 1 || (k.size() == 2 && k[0] == '\0'));
                }
            }
        }
    }
}
