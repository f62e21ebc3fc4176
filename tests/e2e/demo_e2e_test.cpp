// The demo as a user meets it: tools/demo.sh run in a terminal (a tmux pane
// of its own, so the demo's tmux is a client on a real terminal and its own
// key handling counts), and run inside the user's own tmux (a tmux client in
// that pane, the demo started in one of its windows); its status line, the
// operator's typing at human speed, leaving the demo with every process it
// started stopped, and a fresh rally each time unless kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// How many processes run in a folder at or under `dir` (the demo's windows
// each cd into one).
int processesUnder(const std::string& dir) {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        const std::string cwd = std::filesystem::read_symlink(entry.path() / "cwd", linkError);
        if (!linkError && (cwd == dir || cwd.rfind(dir + "/", 0) == 0)) ++n;
    }
    return n;
}

// True once no process runs under `dir`, within ten seconds.
bool noneLeftUnder(const std::string& dir) {
    for (int i = 0; i < 200; ++i) {
        if (processesUnder(dir) == 0) return true;
        pause(50);
    }
    return false;
}

enum class Where { Terminal, UsersTmux };

class Demo : public ::testing::Test {
  protected:
    ScratchDir scratch;
    std::string demo = scratch.file("demo");
    // The user's own tmux server, when the demo runs inside one.
    std::string userSocket = "cruser-" + scratch.path.filename().string();

    // The demo started as `make demo` starts it, in a terminal of the given
    // size: straight in it, or in a window of the user's tmux shown there
    // (whose pane says when the demo has ended and then stays).
    std::unique_ptr<TmuxSession> startDemo(bool keep, Where where = Where::Terminal, int width = 80,
                                           int height = 26) {
        TmuxOptions o;
        o.width = width;
        o.height = height;
        o.env = {"CR_DEMO_DIR=" + demo};
        const std::string run =
            "bash " CR_SOURCE_DIR "/tools/demo.sh " + kBuildDir + (keep ? " --keep" : "");
        const std::string command = where == Where::Terminal
                                        ? "exec env -u TMUX " + run
                                        : "exec env -u TMUX tmux -L " + userSocket +
                                              " -f /dev/null new-session -s user '" + run +
                                              "; echo \"demo ended $?\"; exec sleep 600'";
        return std::make_unique<TmuxSession>(command, o);
    }

    std::string userTmux(const std::string& args) {
        const std::string command = "env -u TMUX tmux -L " + userSocket + " " + args;
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }

    // Ctrl-B d: the demo ends, and with it crnode and every program in its
    // windows; inside the user's tmux the client is back in the user's
    // session, whose options and keys are as they were.
    void leave(TmuxSession& s, Where where = Where::Terminal) {
        const int crnode = std::atoi(fileText(demo + "/crnode.pid").c_str());
        ASSERT_GT(crnode, 0);
        EXPECT_GE(processesUnder(demo), 5) << "a shell per window and its program";
        s.sendKeys({"C-b", "d"});
        if (where == Where::Terminal) {
            ASSERT_TRUE(s.waitForExit(20000)) << s.lastCapture;
        } else {
            ASSERT_TRUE(s.waitForText("demo ended 0", 20000)) << s.lastCapture;
            EXPECT_EQ(userTmux("list-sessions -F '#{session_name}'"), "user\n");
            EXPECT_EQ(userTmux("show -sv escape-time"), "500\n");
            EXPECT_EQ(userTmux("list-keys").find("crdemo"), std::string::npos);
        }
        EXPECT_TRUE(hasEnded(crnode));
        EXPECT_TRUE(noneLeftUnder(demo)) << processesUnder(demo) << " processes left";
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
                                 "/crnode.pid' 2>/dev/null) && kill \"$pid\" 2>/dev/null; "
                                 "env -u TMUX tmux -L " +
                                 userSocket +
                                 " kill-server 2>/dev/null; "
                                 "rm -f \"${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/" +
                                 userSocket + "\"; true";
        EXPECT_EQ(std::system(stop.c_str()), 0);
    }
};

class DemoEitherWay : public Demo, public ::testing::WithParamInterface<Where> {};

// The same keys and the same way out in a terminal and in the user's tmux.
TEST_P(DemoEitherWay, StatusLineFitsCtrlBReachesTheWindowsAndLeavingStopsEverything) {
    auto s = startDemo(false, GetParam());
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

    leave(*s, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Ways, DemoEitherWay, ::testing::Values(Where::Terminal, Where::UsersTmux),
                         [](const ::testing::TestParamInfo<Where>& way) {
                             return way.param == Where::Terminal ? "InATerminal" : "InTheUsersTmux";
                         });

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

TEST_P(DemoEitherWay, ATerminalTooSmallIsToldTheSizeItNeeds) {
    auto s = startDemo(false, GetParam(), 80, 25);
    ASSERT_TRUE(s->waitForText("make the window 80x26 or larger", 20000)) << s->lastCapture;
    EXPECT_FALSE(std::filesystem::exists(demo)) << "nothing was started";
}

}  // namespace
