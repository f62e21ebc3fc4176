// Fuzz target: the bytes a terminal sends, split anywhere, through the key
// parser, with and without the Esc wait running out between pieces; then the
// keys into the line editor as an operator's typing into a sheet field. The
// first byte chooses the pieces, the rest is the terminal's byte stream.
//
// Checked: every key has the DOS form (one character other than NUL, or NUL
// and a scan code); the keys do not depend on how the stream was split while
// no wait runs out; what waits for the rest of a sequence stays small; a
// stream of plain ASCII without Esc gives its characters back one key each
// (DEL as backspace, NUL as Ctrl-@); the editor takes the keys without a
// console call out of range, grows the text by at most one character a key,
// and leaves the rows above and below its field alone (a text typed long
// enough to wrap down to the last row scrolls the rows above, as on DOS).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/keyparser.h"
#include "fuzz/fuzz_support.h"

namespace {

void checkKeys(const std::vector<Text>& keys) {
    for (const Text& k : keys) {
        FUZZ_CHECK(k.size() == 1 || k.size() == 2);
        if (k.size() == 1) FUZZ_CHECK(k[0] != '\0');
        if (k.size() == 2) FUZZ_CHECK(k[0] == '\0');
    }
}

std::vector<Text> parse(uint8_t seed, const uint8_t* data, size_t size, bool flushBetween) {
    KeyParser parser;
    std::vector<Text> keys;
    FuzzSplitter splitter(seed, data, size);
    Text piece;
    while (splitter.next(piece)) {
        feedKeyBytes(parser, piece, keys);
        FUZZ_CHECK(parser.pending.size() <= 128);
        if (flushBetween) {
            flushKeyBytes(parser, keys);
            FUZZ_CHECK(!keyBytesPending(parser));
        }
    }
    flushKeyBytes(parser, keys);
    FUZZ_CHECK(!keyBytesPending(parser));
    checkKeys(keys);
    return keys;
}

// A plain ASCII stream without Esc: its keys, one per byte.
bool plainKeys(const uint8_t* data, size_t size, std::vector<Text>& keys) {
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b >= 128 || b == 27) return false;
        if (b == 0) {
            keys.push_back(Text{'\0', 3});
        } else if (b == 127) {
            keys.push_back(Text(1, 8));
        } else {
            keys.push_back(Text(1, static_cast<char>(b)));
        }
    }
    return true;
}

void checkEditor(const std::vector<Text>& keys) {
    fuzzResetConsole();
    fuzzWaiter.enter = true;  // once the keys are used up, ENTER ends the edit
    setPrintArea(1, 14);
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) putScreenByte(r, c, 'a' + (r + c) % 26);
    }
    const Screen before = screen;
    for (const Text& k : keys) pushKey(k);
    Text text = "101";
    moveCursor(3, 5);
    editField("1) :", text, 6);
    FUZZ_CHECK(text.size() <= 3 + keys.size());
    FUZZ_CHECK(screen.row >= 1 && screen.row <= kRows);
    FUZZ_CHECK(screen.column >= 1 && screen.column <= kColumns);
    FUZZ_CHECK(screen.areaTop == 1 && screen.areaBottom == 14);
    // Rows from 15 on are outside the print area. Rows 1-2 stay too unless the
    // text has grown so long (one character a printable key at most) that,
    // wrapping from row 3, it reached the area's last row and scrolled it.
    const size_t row = sizeof(Cell) * kColumns;
    FUZZ_CHECK(std::memcmp(before.cells[14], screen.cells[14], 11 * row) == 0);
    size_t printable = 0;
    for (const Text& k : keys) printable += k.size() == 1 && codeAt(k, 0) >= 32 ? 1 : 0;
    if (3 + printable < 10 * kColumns) {
        FUZZ_CHECK(std::memcmp(before.cells[0], screen.cells[0], 2 * row) == 0);
    }
    clearKeys();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t seed = data[0];
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    const std::vector<Text> whole = parse(0, stream, length, false);
    const std::vector<Text> split = parse(seed, stream, length, false);
    FUZZ_CHECK(split == whole);
    const std::vector<Text> timed = parse(seed, stream, length, true);

    std::vector<Text> plain;
    if (plainKeys(stream, length, plain)) {
        FUZZ_CHECK(whole == plain);
        FUZZ_CHECK(timed == plain);
    }

    checkEditor(timed);
    return 0;
}
