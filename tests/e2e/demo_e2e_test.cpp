// The demo as a user meets it: tools/demo.sh run in a terminal (a tmux pane
// of its own, so the demo's tmux is a client on a real terminal and its own
// key handling counts), its status line, the operator's typing at human
// speed, leaving the demo, and a fresh rally each time unless kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/file_text.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tmux_session.h"

namespace {

const std::string kBuildDir = std::filesystem::path(CR_BIN_DIR).parent_path().string();

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The last row of a capture: the demo's tmux status line.
std::string lastRow(const std::string& capture) {
    std::string text = capture;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// True once the process is gone or a zombie, within ten seconds.
bool hasEnded(int pid) {
    for (int i = 0; i < 200; ++i) {
        std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (stat.empty() ||
            (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')) {
            return true;
        }
        pause(50);
    }
    return false;
}

class Demo : public ::testing::Test {
  protected:
    ScratchDir scratch;
    std::string demo = scratch.file("demo");

    // The demo started as `make demo` starts it, in a terminal of the given size.
    std::unique_ptr<TmuxSession> startDemo(bool keep, int width = 80, int height = 26) {
        TmuxOptions o;
        o.width = width;
        o.height = height;
        o.env = {"CR_DEMO_DIR=" + demo};
        const std::string command =
            "exec bash " CR_SOURCE_DIR "/tools/demo.sh " + kBuildDir + (keep ? " --keep" : "");
        return std::make_unique<TmuxSession>(command, o);
    }

    // Ctrl-B d: the demo ends, and its crnode with it.
    void leave(TmuxSession& s) {
        const int crnode = std::atoi(fileText(demo + "/crnode.pid").c_str());
        ASSERT_GT(crnode, 0);
        s.sendKeys({"C-b", "d"});
        ASSERT_TRUE(s.waitForExit(20000)) << s.lastCapture;
        EXPECT_TRUE(hasEnded(crnode));
    }

    void TearDown() override {
        // A test that failed half-way leaves no demo running: its tmux server
        // is named after its folder, as tools/demo.sh names it.
        // tmux leaves its socket file behind; that goes too.
        const std::string stop = "sock=\"crdemo-$(printf '%s' '" + demo +
                                 "' | cksum | cut -d' ' -f1)\"; "
                                 "tmux -L \"$sock\" kill-server 2>/dev/null; "
                                 "rm -f \"${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock\"; "
                                 "pid=$(cat '" +
                                 demo +
                                 "/crnode.pid' 2>/dev/null) && kill \"$pid\" 2>/dev/null; true";
        EXPECT_EQ(std::system(stop.c_str()), 0);
    }
};

TEST_F(Demo, StatusLineFitsAndEscThenACommandAtTypingSpeedReachesTheTnc) {
    auto s = startDemo(false);
    ASSERT_TRUE(s->ok());
    ASSERT_TRUE(s->waitForText("DIREZIONE  >DIREZ", 20000)) << s->lastCapture;
    // All five windows and the way out on the 80 columns of the status line;
    // the programs keep their 25 rows above it.
    const std::string status = lastRow(s->capture());
    for (const char* part : {"0:direz", "1:part", "2:arr", "3:board", "4:web", "Ctrl-B d: leave"}) {
        EXPECT_NE(status.find(part), std::string::npos) << part << " in: " << status;
    }
    EXPECT_EQ(s->lastCapture.find("SERVE UN TERMINALE"), std::string::npos) << s->lastCapture;

    s->sendKeys({"C-b", "1"});
    ASSERT_TRUE(s->waitForText("NOMINATIVO >PART1", 20000)) << s->lastCapture;
    for (int i = 0; i < 6; ++i) s->sendKeys({"Enter"});
    ASSERT_TRUE(s->waitForText("(1) CONNECTED to NET", 20000)) << s->lastCapture;
    // The node session ends (B); the operator connects again as a person
    // types it: Esc, a tenth of a second, the command, Enter.
    s->sendText("B");
    s->sendKeys({"Enter"});
    ASSERT_TRUE(s->waitForText("(1) DISCONNECTED fm NET", 20000)) << s->lastCapture;
    s->sendKeys({"Escape"});
    pause(100);
    s->sendText("C NET");
    s->sendKeys({"Enter"});
    bool again = false;
    for (int i = 0; i < 400 && !again; ++i) {
        again = countOf(s->capture(), "(1) CONNECTED to NET") >= 2;
        if (!again) pause(50);
    }
    EXPECT_TRUE(again) << s->lastCapture;
    EXPECT_EQ(s->lastCapture.find("CHANNEL NOT CONNECTED"), std::string::npos) << s->lastCapture;

    leave(*s);
}

TEST_F(Demo, EachDemoIsAFreshRallyAndKeepGoesOnWithTheLast) {
    const std::string log = demo + "/direzione/LOG";
    std::filesystem::create_directories(demo + "/direzione");
    std::ofstream(log) << "LAST RALLY\r";

    auto fresh = startDemo(false);
    ASSERT_TRUE(fresh->waitForText("DIREZIONE  >DIREZ", 20000)) << fresh->lastCapture;
    leave(*fresh);
    EXPECT_EQ(fileText(demo + ".prev/direzione/LOG"), "LAST RALLY\r");
    const std::string started = fileText(log);
    EXPECT_FALSE(started.empty());
    EXPECT_EQ(started.find("LAST RALLY"), std::string::npos);

    auto kept = startDemo(true);
    ASSERT_TRUE(kept->waitForText("DIREZIONE  >DIREZ", 20000)) << kept->lastCapture;
    leave(*kept);
    EXPECT_EQ(fileText(log).rfind(started, 0), 0u) << "the kept LOG goes on from the last one";
    EXPECT_GT(fileText(log).size(), started.size());
    EXPECT_EQ(fileText(demo + ".prev/direzione/LOG"), "LAST RALLY\r");
}

TEST_F(Demo, ATerminalTooSmallIsToldTheSizeItNeeds) {
    auto s = startDemo(false, 80, 25);
    ASSERT_TRUE(s->waitForExit(20000)) << s->lastCapture;
    EXPECT_NE(s->capture().find("make the window 80x26 or larger"), std::string::npos)
        << s->lastCapture;
    EXPECT_FALSE(std::filesystem::exists(demo)) << "nothing was started";
}

}  // namespace
