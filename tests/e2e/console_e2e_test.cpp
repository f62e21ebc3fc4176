// The console on the real renderer: a small program in tmux, its glyphs,
// colours and keys, resizing, and the terminal given back however it ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/tmux_session.h"

namespace {

// Runs the probe inside a shell that reports afterwards whether the terminal
// modes were given back, and the probe's exit status, then stays, so that the
// terminal's state after the probe can be read.
std::string probeCommand(const std::string& args = "") {
    return "before=$(stty -g); " CR_BIN_DIR "/console_probe " + args +
           "; st=$?; after=$(stty -g); [ \"$before\" = \"$after\" ] && echo TTY-RESTORED; "
           "echo EXIT $st; sleep 60";
}

void expectRestored(TmuxSession& s, const std::string& exitLine) {
    ASSERT_TRUE(s.waitForText("EXIT ")) << s.lastCapture;
    std::string screen = s.capture();
    EXPECT_NE(screen.find("TTY-RESTORED"), std::string::npos) << screen;
    EXPECT_NE(screen.find(exitLine), std::string::npos) << screen;
    EXPECT_NE(screen.find("PROBE \u263A\u2588"), std::string::npos) << screen;  // plain line kept
    EXPECT_EQ(screen.find("GLYPHS"), std::string::npos) << screen;
    EXPECT_EQ(s.query("#{alternate_on} #{cursor_flag}"), "0 1\n");
}

// The process id of the probe: the only child of the pane's shell.
int probePid(TmuxSession& s) {
    std::string shell = s.query("#{pane_pid}");
    shell.pop_back();
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    int pid = 0;
    children >> pid;
    return pid;
}

}  // namespace

TEST(ConsoleEndToEnd, GlyphsColoursKeysResizeAndRestore) {
    TmuxSession s(probeCommand());
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.waitForText("READY")) << s.lastCapture;
    EXPECT_NE(s.capture().find("GLYPHS: \u263A\u25D8\u2190\u2588\u2592\u00E0\u2190"),
              std::string::npos)
        << s.lastCapture;
    std::string coloured = s.capture(true);
    EXPECT_NE(coloured.find("\x1b[93m\x1b[44mGLYPHS:"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\x1b[91mRED"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\x1b[5m"), std::string::npos) << coloured;
    EXPECT_EQ(s.query("#{cursor_flag}"), "0\n");

    struct KeyCase {
        std::string tmuxKey;
        bool literal;
        std::string shown;
    };
    const std::vector<KeyCase> keys = {
        {"a", false, "97"},       {"Enter", false, "13"},     {"Tab", false, "9"},
        {"BSpace", false, "8"},   {"Escape", false, "27"},    {"C-a", false, "1"},
        {"Left", false, "0 75"},  {"Right", false, "0 77"},   {"Up", false, "0 72"},
        {"Down", false, "0 80"},  {"Home", false, "0 71"},    {"End", false, "0 79"},
        {"PPage", false, "0 73"}, {"NPage", false, "0 81"},   {"IC", false, "0 82"},
        {"DC", false, "0 83"},    {"F1", false, "0 59"},      {"F10", false, "0 68"},
        {"M-a", false, "0 30"},   {"C-Left", false, "0 115"}, {"\u00E0", true, "133"},
        {"\u20AC", true, ""},  // not in the page: no key
        {"z", false, "122"},
    };
    int count = 0;
    for (const KeyCase& k : keys) {
        if (k.literal) {
            s.sendText(k.tmuxKey);
        } else {
            s.sendKeys({k.tmuxKey});
        }
        if (k.shown.empty()) continue;
        std::string line = "KEY#" + std::to_string(++count) + " " + k.shown + "\n";
        EXPECT_TRUE(s.waitForText(line)) << k.tmuxKey << "\n" << s.lastCapture;
    }

    s.resize(60, 20);
    EXPECT_TRUE(s.waitForText("SERVE UN TERMINALE DI ALMENO 80x25")) << s.lastCapture;
    s.resize(80, 25);
    EXPECT_TRUE(s.waitForTextGone("SERVE UN TERMINALE")) << s.lastCapture;
    EXPECT_NE(s.capture().find("GLYPHS:"), std::string::npos) << s.lastCapture;

    s.sendKeys({"M-X"});
    expectRestored(s, "EXIT 0");
}

TEST(ConsoleEndToEnd, TerminalIsGivenBackAfterACrash) {
    TmuxSession s(probeCommand("crash"));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.waitForText("READY")) << s.lastCapture;
    s.sendKeys({"c"});
    expectRestored(s, "EXIT 134");  // SIGABRT
}

TEST(ConsoleEndToEnd, TerminalIsGivenBackAfterSigterm) {
    TmuxSession s(probeCommand());
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.waitForText("READY")) << s.lastCapture;
    int pid = probePid(s);
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    expectRestored(s, "EXIT 143");
}
