/*
 * Checks which bytes the renderer sends for a given state of the screen model. A pipe takes the
 * terminal's place: start() opens the renderer on its write end and discards the start-up output,
 * a test then changes the shared model through the console operations, and render() returns what
 * that change sent. Reading empties the pipe, so a check sees only the bytes sent since the last
 * drain.
 */
#include "console/renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <regex>
#include <string>

#include "console/cp437.h"
#include "console/screen.h"
#include "tests/support/console_fixture.h"

namespace {

// The renderer writing into a pipe, as if the pipe were a terminal of the
// given type and size.
class RendererTest : public ConsoleTest {
  protected:
    // fds[0] is the read end, closed by number; fds[1] belongs to out after fdopen, so fclose(out)
    // closes it.
    int fds[2] = {-1, -1};
    FILE* out = nullptr;
    FILE* in = nullptr;

    void start(const char* type, bool utf8, int rows = 25, int columns = 80) {
        std::setlocale(LC_CTYPE, utf8 ? "C.UTF-8" : "C");
        ASSERT_EQ(pipe(fds), 0);
        // One thread both writes and reads, so a flush into a full pipe would wait forever; 1 MiB
        // leaves room for whole redraws between drains.
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        // The write end stays open, so a blocking read of the empty pipe would never return; now
        // it fails and ends the loop in drain().
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        out = fdopen(fds[1], "w");
        in = std::fopen("/dev/null", "r");
        ASSERT_TRUE(startRenderer(out, in, type, utf8));
        resizeRenderer(rows, columns);
        drain();
    }
    void TearDown() override {
        stopRenderer();
        if (out) std::fclose(out);
        if (in) std::fclose(in);
        if (fds[0] >= 0) close(fds[0]);
        std::setlocale(LC_CTYPE, "C");
        ConsoleTest::TearDown();
    }
    // What the renderer has sent since the last call.
    std::string drain() {
        std::fflush(out);
        std::string bytes;
        char buf[65536];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
        return bytes;
    }
    std::string render() {
        renderScreen();
        return drain();
    }
};

// Checks that bytes hold only the terminal library's own control: well-formed
// CSI sequences, character-set selections, CR, LF, BS, SO, SI; and that every
// other character is a glyph of the code page (or, not in UTF-8, ASCII).
void expectOnlyOwnControls(const std::string& s, bool utf8) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == 0x1B) {
            ASSERT_LT(i + 1, s.size());
            char next = s[i + 1];
            if (next == '[') {
                size_t j = i + 2;
                while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == '?'))
                    ++j;
                ASSERT_LT(j, s.size());
                ASSERT_TRUE((s[j] >= 'A' && s[j] <= 'Z') || (s[j] >= 'a' && s[j] <= 'z') ||
                            s[j] == '@' || s[j] == '`')
                    << "at " << i << ": " << s.substr(i, j - i + 1);
                // Stops on the final byte; the loop's ++i steps past it.
                i = j;
            } else {
                ASSERT_TRUE(next == '(' || next == ')') << "ESC " << next << " at " << i;
                ASSERT_LT(i + 2, s.size());
                i += 2;
            }
            continue;
        }
        if (b < 0x20) {
            ASSERT_TRUE(b == '\r' || b == '\n' || b == '\b' || b == 0x0E || b == 0x0F)
                << "control " << int(b) << " at " << i;
            continue;
        }
        ASSERT_NE(b, 0x7F);
        if (b < 0x80) continue;
        ASSERT_TRUE(utf8) << "byte " << int(b) << " at " << i;
        size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        // The mask keeps the lead byte's payload bits: for E2 96 88, n is 3 and the mask 0x0F, so
        // c goes 0x2, 0x96, 0x2588.
        char32_t c = b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        ASSERT_GE(cp437Code(c), 0) << "U+" << std::hex << static_cast<unsigned>(c);
        i += n - 1;
    }
}

void fillWithHostileText() {
    // The literal is split after \x1b and \x9b where a hex digit follows, since a hex escape would
    // swallow that digit too.
    const Text hostile =
        "\x1b]0;pwned\x07\x1b[2J\x1b"
        "c\x1bP+q\x1b\\\x9b"
        "5n\x0e\x0f\x08\x7f";
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            int i = (r - 1) * kColumns + c - 1;
            // Odd rows repeat the hostile text, starting with its first byte at (1, 1). Even rows
            // count through the codes: row 2 holds 80-159, row 4 holds 240-255 and 0-63, and by
            // row 10 each code 0-255 has appeared.
            int code = r % 2 ? codeAt(hostile, i % hostile.size()) : i % 256;
            putScreenByte(r, c, code);
        }
    }
}

}  // namespace

TEST_F(RendererTest, ControlCodesInTheModelCannotDriveTheTerminal) {
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8);
        resetScreen();
        start(utf8 ? "xterm-256color" : "xterm", utf8);
        fillWithHostileText();
        std::string bytes = render();
        // The screen has 2000 cells; without this check, empty output would pass the searches for
        // forbidden bytes below.
        ASSERT_GT(bytes.size(), 2000u);
        EXPECT_EQ(bytes.find("pwned\x07"), std::string::npos);
        EXPECT_EQ(bytes.find('\x07'), std::string::npos);
        EXPECT_EQ(bytes.find("\x1b]"), std::string::npos);
        EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
        expectOnlyOwnControls(bytes, utf8);
        if (utf8) {
            EXPECT_NE(bytes.find("\xe2\x86\x90]0;pwned"), std::string::npos);  // 27 as U+2190
        } else {
            EXPECT_NE(bytes.find("<]0;pwned"), std::string::npos);  // 27 as nearest ASCII
            EXPECT_NE(bytes.find("\x1b(0"), std::string::npos);     // blocks and lines as ACS
        }
        // start() runs twice on one fixture, so the first pipe is closed here. Clearing the
        // handles keeps the framework's own TearDown from closing them again.
        TearDown();
        fds[0] = -1;
        out = in = nullptr;
    }
}

TEST_F(RendererTest, OnlyChangedCellsAreSent) {
    start("xterm-256color", true);
    EXPECT_EQ(render(), "");  // nothing changed
    putScreenByte(10, 40, 219);
    std::string one = render();
    EXPECT_NE(one.find("\xe2\x96\x88"), std::string::npos);
    EXPECT_LT(one.size(), 40u) << one;  // a typed character is not a redraw
    moveCursor(5, 1);
    // PC and ANSI numbers swap red and blue: 12 is bright 4, ANSI bright 1, hence 91; background 1
    // is ANSI 4, hence 44.
    setColours(12, 1);
    writeText("X");
    std::string coloured = render();
    EXPECT_NE(coloured.find("X"), std::string::npos);
    EXPECT_NE(coloured.find("91"), std::string::npos) << coloured;  // light red foreground
    EXPECT_NE(coloured.find("44"), std::string::npos) << coloured;  // blue background
    EXPECT_LT(coloured.size(), 40u) << coloured;
}

TEST_F(RendererTest, EachBellRungIsOneBellByteAndAFloodIsCut) {
    start("xterm", true);
    ringBell();
    ringBell();
    EXPECT_EQ(render(), "\a\a");
    EXPECT_EQ(render(), "") << "a bell is sent once";
    // Rings beyond the limit are dropped, not kept for later: the render after the cut one is
    // empty.
    for (int i = 0; i < 1000; ++i) ringBell();
    EXPECT_EQ(render(), std::string(kBellsAtOnce, '\a'));
    EXPECT_EQ(render(), "");
}

TEST_F(RendererTest, ColoursBlinkAndBrightOnEightColours) {
    start("xterm", true);
    moveCursor(3, 3);
    setColours(16 + 14, 15);  // blinking yellow on light grey (shown as 7)
    writeText("Y");
    std::string s = render();
    // Matches n only as a whole parameter of a colour sequence, so "5" is found in "1;5" but not
    // in "35".
    auto sgrHas = [&](const char* n) {
        return std::regex_search(
            s, std::regex(std::string("\x1b\\[([0-9;]*;)?") + n + "(;[0-9;]*)?m"));
    };
    EXPECT_TRUE(sgrHas("5")) << s;   // blink
    EXPECT_TRUE(sgrHas("1")) << s;   // bright as bold
    EXPECT_TRUE(sgrHas("33")) << s;  // yellow
    EXPECT_TRUE(sgrHas("47")) << s;  // background 15 shows as 7
}

TEST_F(RendererTest, SmallTerminalShowsWhatFitsAndTheNotice) {
    start("xterm-256color", true);
    moveCursor(1, 1);
    writeText("TOP LEFT");
    moveCursor(1, 70);
    writeText("OFF");
    render();
    // The resize repaints by itself, so drain() is enough without render(). "OFF" starts at column
    // 70, outside the 60 columns.
    resizeRenderer(20, 60);
    std::string s = drain();
    EXPECT_NE(s.find("TOP LEFT"), std::string::npos);
    EXPECT_EQ(s.find("OFF"), std::string::npos);
    EXPECT_NE(s.find(kTooSmallNotice), std::string::npos);
    // Row 20 is the last row that fits. The model takes the text whatever the terminal shows, and
    // growing back to 25x80 must bring it out.
    moveCursor(20, 1);
    writeText("UNDER THE NOTICE");
    render();
    resizeRenderer(25, 80);
    std::string again = drain();
    EXPECT_NE(again.find("TOP LEFT"), std::string::npos);
    EXPECT_NE(again.find("OFF"), std::string::npos);
    EXPECT_NE(again.find("UNDER THE NOTICE"), std::string::npos);
    EXPECT_EQ(again.find(kTooSmallNotice), std::string::npos);
}
